// brevast-bench-monitor: what the protocol monitor costs in memory. The program is put
// together as main() puts it, its window shown on the current platform (offscreen in the
// benchmarks) and connected to a central of this process's own: a thread with a plain
// blocking socket on 127.0.0.1 that sends a burst of event reports as fast as the window
// takes them. With --monitor, "Monitor do protocolo" is open during the burst and follows
// it. Once the window shows the last report and every line is in the monitor's store (and
// its table, when open), the program prints its peak resident memory in kilobytes; anything
// else ends it with status 1 and the reason.
//
//   brevast-bench-monitor [--reports N] [--monitor]
#include "app/composition.h"
#include "sim_frames.h"
#include "ui/main_shell.h"
#include "ui/message_boxes.h"
#include "ui/protocol_monitor.h"
#include "ui/trace_store.h"
#include "window_bench.h"

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using brevast::bench::waitFor;

using brevast::app::Composition;

constexpr int kGiveUpMs = 120000;
constexpr int kCycle = 1000;
const QDateTime kReportTime(QDate(2017, 11, 15), QTime(10, 30, 0));

[[noreturn]] void fail(const char* why)
{
    std::fprintf(stderr, "brevast-bench-monitor: %s\n", why);
    std::exit(1);
}

// The central: accepts one connection, then sends `reports` event reports as fast as the
// window reads them, the demonstration schedule's first thousand going round.
class Burst {
public:
    explicit Burst(int reports) : m_reports(reports)
    {
        for (int i = 0; i < kCycle; ++i)
            m_cycle += brevast::sim::sampleEventReport(i, kReportTime);
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) ||
            ::listen(m_listener, 1) ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length))
            fail("the central cannot listen on 127.0.0.1");
        m_port = ntohs(address.sin_port);
    }
    ~Burst()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    void start()
    {
        m_thread = std::thread([this] {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            for (int sent = 0; peer >= 0 && sent < m_reports;) {
                const int batch = std::min(kCycle, m_reports - sent);
                const char* bytes = m_cycle.constData();
                std::size_t left = std::size_t(batch) * 20;
                while (left > 0) {
                    const ssize_t n = ::send(peer, bytes, left, MSG_NOSIGNAL);
                    if (n <= 0)
                        return;
                    bytes += n;
                    left -= std::size_t(n);
                }
                sent += batch;
            }
            // The window closes the connection when it is done.
            char drain = 0;
            while (::recv(peer, &drain, 1, 0) > 0) {
            }
            ::close(peer);
        });
    }
    // The frame text "Eventos" shows for the last report sent.
    QString lastFrame() const
    {
        const QByteArray report =
            brevast::sim::sampleEventReport((m_reports - 1) % kCycle, kReportTime);
        return QString::fromLatin1(report.mid(2, 1).toHex().toUpper() + " " +
                                   report.mid(3, 16).toHex().toUpper());
    }

private:
    int m_reports;
    QByteArray m_cycle;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));
    // The monitor remembers its size: in a folder of the benchmark's, not the user's.
    QStandardPaths::setTestModeEnabled(true);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--reports"));
    const int reports = at >= 0 ? args.value(at + 1).toInt() : 100000;
    const bool monitor = args.contains(QStringLiteral("--monitor"));
    if (reports <= 0) {
        std::fprintf(stderr, "usage: brevast-bench-monitor [--reports N] [--monitor]\n");
        return 2;
    }

    Burst burst(reports);
    // What this measures leaves the event journal out, and the user's journal alone.
    Composition::Options options;
    options.journal = Composition::JournalChoice::None;
    Composition program(options);
    auto* frame = program.window().findChild<QLineEdit*>(QStringLiteral("edFrame"));
    if (!frame)
        fail("no edFrame");
    program.shell().show();
    if (monitor)
        program.shell().openMonitor();
    program.window().setAddress(QStringLiteral("127.0.0.1"), QString::number(burst.port()));
    burst.start();
    program.window().findChild<QPushButton*>(QStringLiteral("btConectar"))->click();
    if (!waitFor([&] { return frame->text() == burst.lastFrame(); }, kGiveUpMs, 5))
        fail("the window did not show the last report");
    brevast::ui::TraceStore& store = program.trace();
    // The connection, then every report: all kept, or the newest up to the bound.
    const std::size_t lines = std::min<std::size_t>(std::size_t(reports) + 1, store.bound());
    if (!waitFor([&] { return store.pendingCount() == 0 && store.size() == lines; }, kGiveUpMs, 5))
        fail("the monitor's store did not take every line in");
    // The open monitor's table follows its store from the event loop.
    QEventLoop settle;
    QTimer::singleShot(200, &settle, &QEventLoop::quit);
    settle.exec();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    program.session().close();
    return 0;
}
