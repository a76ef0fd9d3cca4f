// brevast-bench-click: how long the operator's click takes to take effect while a central
// floods the window with event reports. The program is put together as main() puts it,
// its window shown on the current platform (offscreen in the benchmarks) and connected to a
// central of this process's own: a thread with a plain blocking socket on 127.0.0.1 that
// sends event reports at a steady rate, a batch every 10 ms (with --no-flood it sends
// nothing, for the floor). Clicks on the page tabs are then posted one at a time, a
// random 50 to 150 ms apart, as the window system posts them; each is timed from its
// posting to the tab's change and printed in nanoseconds, one line each.
//
// The last line says what the window took in: "reports N seconds S", the reports sent and
// the time the flood ran. They count only if the window shows the last report sent once the
// flood has stopped (every report is handled in order, so it is the last handled);
// anything else ends the program with status 1 and the reason.
//
//   brevast-bench-click [--rate N] [--clicks N] [--no-flood]
#include "app/composition.h"
#include "sim_frames.h"
#include "ui/message_boxes.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

using brevast::bench::waitFor;

using brevast::app::Composition;
using Clock = std::chrono::steady_clock;

constexpr int kGiveUpMs = 60000;
constexpr auto kBatchEvery = std::chrono::milliseconds(10);
const QDateTime kReportTime(QDate(2017, 11, 15), QTime(10, 30, 0));

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "brevast-bench-click: %s\n", why);
    std::exit(1);
}

// The flooding central: one connection, event reports at `rate` a second, in order, the
// sequence numbers of sampleEventReport going round a cycle. A blocking send waits for the
// window whenever it falls behind, as a real central's would.
class Flood {
public:
    static constexpr int kCycle = 1000;

    explicit Flood(int rate) : m_perBatch(rate / 100)
    {
        for (int i = 0; i < kCycle; ++i)
            m_cycle += brevast::sim::sampleEventReport(i, kReportTime);
        m_cycle += m_cycle; // a batch may start anywhere in the cycle
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) ||
            ::listen(m_listener, 1) ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length))
            fail("the flooding central cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~Flood()
    {
        stop();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    void start()
    {
        const std::lock_guard<std::mutex> batch(m_batch);
        m_started = m_stopped = Clock::now();
        m_flooding = true;
    }
    // Stops sending; true once no batch is on its way, so what was sent is whole. It does
    // not wait: the window has to go on reading meanwhile.
    bool paused()
    {
        m_flooding = false;
        const std::unique_lock<std::mutex> batch(m_batch, std::try_to_lock);
        return batch.owns_lock();
    }
    // The thread ends; the reports sent and the seconds it flooded.
    std::pair<long long, double> stop()
    {
        m_flooding = false;
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_peer >= 0)
            ::close(std::exchange(m_peer, -1));
        return {m_sent, std::chrono::duration<double>(m_stopped - m_started).count()};
    }
    // The frame text "Eventos" shows for the last report sent.
    QString lastFrame() const
    {
        const QByteArray report =
            brevast::sim::sampleEventReport(int((m_sent - 1) % kCycle), kReportTime);
        return QString::fromLatin1(report.mid(2, 1).toHex().toUpper() + " " +
                                   report.mid(3, 16).toHex().toUpper());
    }

private:
    void serve()
    {
        m_peer = ::accept(m_listener, nullptr, nullptr);
        auto next = Clock::now();
        while (!m_done && m_peer >= 0) {
            std::this_thread::sleep_until(next);
            next += kBatchEvery;
            // Behind by more than a few batches: the window is the bottleneck, and the
            // flood goes on at its pace rather than bursting to catch up.
            if (Clock::now() > next + 5 * kBatchEvery)
                next = Clock::now();
            const std::lock_guard<std::mutex> batch(m_batch);
            if (!m_flooding)
                continue;
            const char* bytes = m_cycle.constData() + (m_sent % kCycle) * 20;
            std::size_t left = std::size_t(m_perBatch) * 20;
            while (left > 0) {
                const ssize_t sent = ::send(m_peer, bytes, left, MSG_NOSIGNAL);
                if (sent <= 0)
                    return;
                bytes += sent;
                left -= std::size_t(sent);
            }
            m_sent += m_perBatch;
            m_stopped = Clock::now();
        }
    }

    int m_perBatch;
    QByteArray m_cycle;
    int m_listener = -1;
    int m_peer = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_flooding{false};
    std::atomic<bool> m_done{false};
    // Held by the thread while it sends a batch; what it guards is read once it is let go.
    std::mutex m_batch;
    long long m_sent = 0;
    Clock::time_point m_started, m_stopped;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));
    const QStringList args = QCoreApplication::arguments();
    const auto number = [&](const QString& option, int fallback) {
        return brevast::bench::numberOption(args, option, fallback);
    };
    const int rate = number(QStringLiteral("--rate"), 100000);
    const int clicks = number(QStringLiteral("--clicks"), 20);
    const bool flooding = !args.contains(QStringLiteral("--no-flood"));
    if (rate < 100 || clicks <= 0) {
        std::fprintf(stderr, "usage: brevast-bench-click [--rate N] [--clicks N] [--no-flood]\n");
        return 2;
    }

    Flood flood(rate);
    // What this measures leaves the event journal out, and the user's journal alone.
    Composition::Options options;
    options.journal = Composition::JournalChoice::None;
    Composition program(options);
    auto* pages = program.window().findChild<QTabWidget*>(QStringLiteral("pcGuias"));
    auto* frame = program.window().findChild<QLineEdit*>(QStringLiteral("edFrame"));
    auto* connectButton = program.window().findChild<QPushButton*>(QStringLiteral("btConectar"));
    if (!pages || !frame || !connectButton)
        fail("a control of the window is missing");
    program.shell().show();
    program.window().setAddress(QStringLiteral("127.0.0.1"), QString::number(flood.port()));
    connectButton->click();
    if (!waitFor([&] { return program.session().isConnected(); }, kGiveUpMs))
        fail("no connection to the flooding central");
    if (flooding)
        flood.start();

    QTabBar* tabs = pages->tabBar();
    QElapsedTimer clock;
    qint64 changedAt = -1;
    QObject::connect(pages, &QTabWidget::currentChanged, pages,
                     [&] { changedAt = clock.nsecsElapsed(); });
    // The first click of a run also pays for its first paint of each page; it is not timed.
    for (int click = -pages->count(); click < clicks; ++click) {
        QEventLoop pauseLoop;
        QTimer::singleShot(int(QRandomGenerator::global()->bounded(50, 151)), &pauseLoop,
                           &QEventLoop::quit);
        pauseLoop.exec();

        const int target = (pages->currentIndex() + 1) % pages->count();
        const QPointF at = tabs->tabRect(target).center();
        const QPointF global = tabs->mapToGlobal(at);
        changedAt = -1;
        clock.start();
        QCoreApplication::postEvent(tabs, new QMouseEvent(QEvent::MouseButtonPress, at, global,
                                                          Qt::LeftButton, Qt::LeftButton,
                                                          Qt::NoModifier));
        QCoreApplication::postEvent(tabs,
                                    new QMouseEvent(QEvent::MouseButtonRelease, at, global,
                                                    Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        if (!waitFor([&] { return changedAt >= 0; }, kGiveUpMs) || pages->currentIndex() != target)
            fail("a click on a tab did not change the page");
        if (click >= 0) {
            std::printf("%lld\n", static_cast<long long>(changedAt));
            std::fflush(stdout);
        }
    }

    if (!waitFor([&] { return flood.paused(); }, kGiveUpMs))
        fail("the flood does not stop");
    const auto [reports, seconds] = flood.stop();
    if (flooding) {
        const QString last = flood.lastFrame();
        if (reports <= 0 || !waitFor([&] { return frame->text() == last; }, kGiveUpMs))
            fail("the window does not show the last report the central sent");
    }
    std::printf("reports %lld seconds %.3f\n", reports, seconds);
    return 0;
}
