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
// the time from the flood's start to the last of them handled. They count only if the
// window shows the last report, one unlike the flood's, sent once the flood has stopped
// (every report is handled in order, so it is the last handled); anything else ends the
// program with status 1 and the reason.
//
//
// With --journal PATH the window keeps its event journal in PATH (a new file): once the
// flood has stopped and the window closed, every report sent must be in it, or the run
// fails. With --seconds S the clicks go on until the flood has run S seconds.
//
//   brevast-bench-click [--rate N] [--clicks N] [--seconds S] [--journal PATH] [--no-flood]
#include "app/composition.h"
#include "journal/journal.h"
#include "journal/qt/journal_feed.h"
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
#include <memory>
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
        m_started = Clock::now();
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
    // The thread ends, and one last report unlike any of the flood's (another day) follows
    // it: once the window shows that one, it has handled every report before it, in order
    // (the flood's own repeat every kCycle and would show before their turn). Returns the
    // reports sent, the last one included.
    long long stop()
    {
        m_flooding = false;
        m_done = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_peer >= 0) {
            const QByteArray last = lastReport();
            if (::send(m_peer, last.constData(), std::size_t(last.size()), MSG_NOSIGNAL) ==
                last.size())
                ++m_sent;
            ::close(std::exchange(m_peer, -1));
        }
        return m_sent;
    }
    Clock::time_point started() const { return m_started; }
    // The frame text "Eventos" shows for the last report.
    static QString lastFrame()
    {
        const QByteArray report = lastReport();
        return QString::fromLatin1(report.mid(2, 1).toHex().toUpper() + " " +
                                   report.mid(3, 16).toHex().toUpper());
    }

private:
    static QByteArray lastReport()
    {
        return brevast::sim::sampleEventReport(0, kReportTime.addDays(1));
    }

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
    Clock::time_point m_started;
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
    const int floodSeconds = number(QStringLiteral("--seconds"), 0);
    const qsizetype journalAt = args.indexOf(QStringLiteral("--journal"));
    const QString journalPath = journalAt >= 0 ? args.value(journalAt + 1) : QString();
    const bool flooding = !args.contains(QStringLiteral("--no-flood"));
    if (rate < 100 || clicks <= 0 || floodSeconds < 0 ||
        (journalAt >= 0 && journalPath.isEmpty())) {
        std::fprintf(stderr, "usage: brevast-bench-click [--rate N] [--clicks N] [--seconds S] "
                             "[--journal PATH] [--no-flood]\n");
        return 2;
    }

    Flood flood(rate);
    // Without --journal this leaves the event journal out, and the user's journal alone.
    Composition::Options options;
    options.journal =
        journalPath.isEmpty() ? Composition::JournalChoice::None : Composition::JournalChoice::File;
    options.journalFile = journalPath;
    auto owned = std::make_unique<Composition>(options);
    Composition& program = *owned;
    if (!journalPath.isEmpty() && !program.journalFeed())
        fail("the journal cannot be opened");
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
    QElapsedTimer flooded;
    flooded.start();
    for (int click = -pages->count(); click < clicks || flooded.elapsed() < floodSeconds * 1000;
         ++click) {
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
    const long long reports = flood.stop();
    const QString last = Flood::lastFrame();
    if (reports < 1 || !waitFor([&] { return frame->text() == last; }, kGiveUpMs))
        fail("the window does not show the last report the central sent");
    // What the window took in: from the flood's start to the last report handled (what
    // waited in the system's buffers counts only once the window read it).
    const double seconds =
        flooding ? std::chrono::duration<double>(Clock::now() - flood.started()).count() : 0;
    if (!journalPath.isEmpty()) {
        // The window closes, which writes what still waits; then every report must be there.
        const std::uint64_t dropped = program.journalFeed()->dropped();
        owned.reset();
        auto opened = brevast::journal::Journal::openForReading(journalPath.toStdString());
        if (!opened.journal)
            fail("the journal cannot be read");
        const std::int64_t stored = opened.journal->count({});
        if (stored != reports || dropped != 0) {
            std::fprintf(
                stderr, "brevast-bench-click: %lld reports sent, %lld stored, %llu dropped\n",
                reports, static_cast<long long>(stored), static_cast<unsigned long long>(dropped));
            fail("the journal does not hold every report");
        }
    }
    std::printf("reports %lld seconds %.3f\n", reports, seconds);
    return 0;
}
