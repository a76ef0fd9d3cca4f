// brevast-bench-monitor: what the window costs in memory while a central floods it. The
// program is put together as main() puts it, its window shown on the current platform
// (offscreen in the benchmarks) and connected to a central of this process's own: a thread
// with a plain blocking socket on 127.0.0.1 that sends a flood as fast as the window takes it.
//
//   brevast-bench-monitor [--reports N] [--monitor]
//       N event reports; with --monitor, "Monitor do protocolo" is open during the burst and
//       follows it.
//   brevast-bench-monitor --deletions N
//       N answers "Dispositivo apagado com sucesso!" to a deletion nobody asked for, then an
//       event report: one box stays on screen.
//   brevast-bench-monitor --garbage N
//       N bytes of 0xFF, which the window gives up and keeps in its trace, then an event
//       report.
//
// Once the window shows the last report and its trace has taken every line in, and what it
// shows is checked, the program prints its peak resident memory in kilobytes; anything else
// ends it with status 1 and the reason.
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
#include <algorithm>
#include <arpa/inet.h>
#include <climits>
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

// What the central sends: `block` `blocks` times, then `tail`, whose last frame is an event
// report that "Eventos" shows as `lastFrame`.
struct Flood {
    QByteArray block;
    qint64 blocks = 0;
    QByteArray tail;
    QString lastFrame;
};

// The frame text "Eventos" shows for an event report.
QString shownFrame(const QByteArray& report)
{
    return QString::fromLatin1(report.mid(2, 1).toHex().toUpper() + " " +
                               report.mid(3, 16).toHex().toUpper());
}

// `reports` event reports, the demonstration schedule's first thousand going round.
Flood reportFlood(int reports)
{
    Flood flood;
    for (int i = 0; i < kCycle; ++i)
        flood.block += brevast::sim::sampleEventReport(i, kReportTime);
    flood.blocks = reports / kCycle;
    flood.tail = flood.block.left(qsizetype(reports % kCycle) * 20);
    flood.lastFrame =
        shownFrame(brevast::sim::sampleEventReport((reports - 1) % kCycle, kReportTime));
    return flood;
}

// `count` copies of `unit`, then an event report.
Flood unitFlood(const QByteArray& unit, qint64 count)
{
    constexpr qint64 kPerBlock = 65536;
    const qint64 perBlock = std::max<qint64>(1, kPerBlock / unit.size());
    Flood flood;
    flood.block = unit.repeated(perBlock);
    flood.blocks = count / perBlock;
    const QByteArray report = brevast::sim::sampleEventReport(0, kReportTime);
    flood.tail = unit.repeated(count % perBlock) + report;
    flood.lastFrame = shownFrame(report);
    return flood;
}

// The central: accepts one connection, then sends the flood as fast as the window reads it.
class Central {
public:
    explicit Central(Flood flood) : m_flood(std::move(flood))
    {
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
    ~Central()
    {
        if (m_thread.joinable())
            m_thread.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    const QString& lastFrame() const { return m_flood.lastFrame; }
    void start()
    {
        m_thread = std::thread([this] {
            const int peer = ::accept(m_listener, nullptr, nullptr);
            const auto sendAll = [peer](const QByteArray& bytes) {
                const char* at = bytes.constData();
                std::size_t left = std::size_t(bytes.size());
                while (left > 0) {
                    const ssize_t n = ::send(peer, at, left, MSG_NOSIGNAL);
                    if (n <= 0)
                        return false;
                    at += n;
                    left -= std::size_t(n);
                }
                return true;
            };
            bool open = peer >= 0;
            for (qint64 i = 0; open && i < m_flood.blocks; ++i)
                open = sendAll(m_flood.block);
            if (open)
                sendAll(m_flood.tail);
            // The window closes the connection when it is done.
            char drain = 0;
            while (peer >= 0 && ::recv(peer, &drain, 1, 0) > 0) {
            }
            if (peer >= 0)
                ::close(peer);
        });
    }

private:
    Flood m_flood;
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
    const auto count = [&](const char* option) {
        const qsizetype at = args.indexOf(QLatin1String(option));
        return at >= 0 ? args.value(at + 1).toLongLong() : -1;
    };
    qint64 reports = count("--reports");
    const qint64 deletions = count("--deletions");
    const qint64 garbage = count("--garbage");
    const bool monitor = args.contains(QStringLiteral("--monitor"));
    const int floods = int(reports >= 0) + int(deletions >= 0) + int(garbage >= 0);
    if (floods == 0)
        reports = 100000;
    if (floods > 1 || reports == 0 || reports > INT_MAX || deletions == 0 || garbage == 0) {
        std::fprintf(stderr, "usage: brevast-bench-monitor [--reports N] [--monitor] | "
                             "--deletions N | --garbage N\n");
        return 2;
    }
    // Nobody asked for these deletions; the sum of 00 43 04 00 is 0x47.
    const QByteArray deleted = QByteArray::fromHex("0043040047");
    Central central(deletions > 0 ? unitFlood(deleted, deletions)
                    : garbage > 0 ? unitFlood(QByteArray(1, char(0xFF)), garbage)
                                  : reportFlood(int(reports)));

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
    program.window().setAddress(QStringLiteral("127.0.0.1"), QString::number(central.port()));
    central.start();
    program.window().findChild<QPushButton*>(QStringLiteral("btConectar"))->click();
    if (!waitFor([&] { return frame->text() == central.lastFrame(); }, kGiveUpMs, 5))
        fail("the window did not show the last report");
    brevast::ui::TraceStore& store = program.trace();
    if (reports > 0) {
        // The connection, then every report: all kept, or the newest up to the bound.
        const std::size_t lines = std::min<std::size_t>(std::size_t(reports) + 1, store.bound());
        if (!waitFor([&] { return store.pendingCount() == 0 && store.size() == lines; }, kGiveUpMs,
                     5))
            fail("the monitor's store did not take every line in");
    } else {
        if (!waitFor([&] { return store.pendingCount() == 0; }, kGiveUpMs, 5))
            fail("the trace did not take every line in");
        if (store.size() == 0 ||
            store.at(store.size() - 1).direction != brevast::trace::Direction::Received)
            fail("the trace does not end with the report");
        if (store.heldBytes() > store.byteBound())
            fail("the trace holds more than its bound");
    }
    if (deletions > 0 && program.window().messageBoxes().texts() !=
                             QStringList{QStringLiteral("Dispositivo apagado com sucesso!")})
        fail("the deletion news are not one box");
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
