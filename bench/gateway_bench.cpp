// brevast-bench-gateway: a site of simulated centrals, each sending event reports at a fixed
// rate, watched either by brevast-gateway through a real mosquitto on 127.0.0.1, or by one
// `brevast-cli events --journal` per central (the floor: the same reports received,
// decoded and journaled, nothing published). Every report must be journaled (and, through
// the gateway, reach a consumer); then the watchers are stopped with SIGTERM and their
// processor time and peak memory printed on one line:
//
//   brevast-bench-gateway gateway|cli [--centrals N] [--rate R] [--seconds S]
//   -> reports N cpu SECONDS peakmb MB summb MB seconds S
//
// (cpu: the watchers' user and system time together; peakmb: the largest watcher's peak
// resident memory; summb: all watchers' peaks added up). Anything wrong ends it with
// status 1 and the reason. The programs are its neighbours in bin/.
#include "journal/journal.h"
#include "window_bench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mosquitto.h>
#include <mutex>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// POSIX leaves it to the program to declare this. spawn() passes it on, so the children inherit
// this process's environment.
extern char** environ;

namespace {

using brevast::bench::waitFor;

// Children started and not yet reaped by stopAndMeasure(): spawn() adds each one, stopAndMeasure()
// takes it out, and fail() kills whatever is left.
std::vector<pid_t> g_children;

// Ends the run from any depth. std::exit does not unwind main(), so the children must be killed
// here, and the temporary folder stays behind with their output files.
[[noreturn]] void fail(const std::string& why)
{
    std::fprintf(stderr, "brevast-bench-gateway: %s\n", why.c_str());
    for (const pid_t pid : g_children)
        kill(pid, SIGKILL);
    std::exit(1);
}

// argv[0] must be a path, since posix_spawn does not search PATH. The child's standard output goes
// to `out` and its errors to `out`.err, both emptied first.
pid_t spawn(const std::vector<std::string>& argv, const std::string& out)
{
    std::vector<char*> args;
    // The pointers borrow the strings of `argv`, which outlive the call. The cast only satisfies
    // the C signature.
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (out + ".err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    // posix_spawn returns the error number itself instead of -1, so anything but 0 is a failure.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) != 0)
        fail("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    g_children.push_back(pid);
    return pid;
}

// Processor time in seconds and peak resident memory in units of 1024 KB; for one watcher, or
// added up over all of them in main().
struct Usage {
    double cpu = 0;
    double peakMb = 0;
};

// SIGTERM, then its end: the clean stop's exit 0 is required.
Usage stopAndMeasure(pid_t pid, const std::string& name)
{
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    // wait4 rather than waitpid, because it also gives the resource usage of this one child. A
    // signal may interrupt the wait, which then starts again.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // Taken out before the status is checked: the child is reaped, and a fail() below must not
    // signal a pid the system may have given to another process.
    std::erase(g_children, pid);
    // A child that SIGTERM kills outright has not exited in this sense, so it fails here just as a
    // nonzero status does.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        fail(name + " did not end with exit 0 after SIGTERM");
    const auto seconds = [](const timeval& t) {
        return double(t.tv_sec) + double(t.tv_usec) / 1e6;
    };
    // Linux gives ru_maxrss in kilobytes: 51200 becomes 50.0.
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), double(usage.ru_maxrss) / 1024.0};
}

// Port 0 lets the system choose. The probe stops listening when it goes out of scope, which leaves
// the port for mosquitto to bind.
std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A distinct event report per number, with its checksum.
QByteArray report(int number)
{
    QByteArray bytes = QByteArray::fromHex("0004010A12345610300015111711010101A000");
    // The number goes into three bytes, high byte first: 1000002 is 0x0F4242 and gives 0F 42 42.
    // Reports therefore differ for numbers below 2^24.
    bytes[4] = char((number >> 16) & 0xFF);
    bytes[5] = char((number >> 8) & 0xFF);
    bytes[6] = char(number & 0xFF);
    // The twentieth byte is the sum of the other nineteen, modulo 256. For number 0 the sum is
    // 320, so the byte is 0x40; for number 1 it is 0x41.
    int sum = 0;
    for (const char c : bytes)
        sum += std::uint8_t(c);
    bytes.append(char(sum & 0xFF));
    return bytes;
}

// A central that only sends: one watcher connects, and from the start of the flood it gets
// the reports due by then at `rate` a second.
class FloodCentral {
public:
    // Listens from construction on, so that port() is known before the watchers are configured
    // with it.
    FloodCentral() { m_server.listen(QHostAddress::LocalHost, 0); }
    std::uint16_t port() const { return m_server.serverPort(); }
    // To be polled: takes the first connection that is waiting and keeps it from then on. The
    // socket belongs to m_server, which deletes it.
    bool connected()
    {
        if (!m_socket && m_server.hasPendingConnections())
            m_socket = m_server.nextPendingConnection();
        return m_socket != nullptr;
    }
    // Sends what is due at `ms` after the start; the numbers go on from where they were.
    void sendUpTo(qint64 ms, int rate, int base)
    {
        // Counted from the start of the flood, not per tick, so rounding does not add up and a
        // late tick catches up. At 150 a second, 10 ms gives 1 report and 20 ms gives 3 in total,
        // so the second tick sends 2.
        const qint64 due = ms * rate / 1000;
        QByteArray burst;
        for (; m_sent < due; ++m_sent)
            burst += report(base + int(m_sent));
        // connected() must have returned true before this. The write only queues the bytes; Qt
        // sends them as the event loop runs.
        if (!burst.isEmpty())
            m_socket->write(burst);
    }
    qint64 sent() const { return m_sent; }

private:
    QTcpServer m_server;
    QTcpSocket* m_socket = nullptr;
    qint64 m_sent = 0;
};

// A consumer on libmosquitto's own thread: the distinct report ids per central.
class Consumer {
public:
    // The callbacks are plain C functions, so the object reaches them as the user pointer given to
    // mosquitto_new. They run on the library's thread, which mosquitto_loop_start begins last,
    // once all of them are set.
    explicit Consumer(std::uint16_t port)
    {
        mosquitto_lib_init();
        m_client = mosquitto_new("brevast-bench-consumidor", true, this);
        mosquitto_connect_callback_set(m_client, [](mosquitto* client, void*, int code) {
            // Subscribing here, not after the connect call, waits for the broker's acceptance and
            // repeats the subscription after a reconnection.
            if (code == 0)
                mosquitto_subscribe(client, nullptr, "brevast/bench/+/evento", 1);
        });
        mosquitto_subscribe_callback_set(m_client,
                                         [](mosquitto*, void* self, int, int, const int*) {
                                             static_cast<Consumer*>(self)->m_subscribed = true;
                                         });
        mosquitto_message_callback_set(
            m_client, [](mosquitto*, void* self, const mosquitto_message* message) {
                auto* me = static_cast<Consumer*>(self);
                // The payload has a length and no terminator. It is parsed before the lock is
                // taken, so distinct() does not wait for the parsing.
                const QJsonObject object =
                    QJsonDocument::fromJson(
                        QByteArray(static_cast<const char*>(message->payload), message->payloadlen))
                        .object();
                std::lock_guard lock(me->m_mutex);
                // QoS 1 may deliver a message twice; the set counts it once. Central "c3" with id
                // 17 gives "c3#17". A payload that is not a JSON object gives "#0", however many
                // arrive.
                me->m_ids.insert(object.value("central").toString().toStdString() + "#" +
                                 std::to_string(object.value("id").toInteger()));
            });
        mosquitto_connect_async(m_client, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_client);
    }
    ~Consumer()
    {
        // The thread has to end before the client is destroyed and before the members its
        // callbacks use go away.
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }
    bool subscribed() const { return m_subscribed; }
    std::size_t distinct() const
    {
        std::lock_guard lock(m_mutex);
        return m_ids.size();
    }

private:
    mosquitto* m_client = nullptr;
    std::atomic<bool> m_subscribed{false};
    // Guards m_ids, which the library's thread fills while main() asks for its size; mutable so
    // that the const distinct() can lock it.
    mutable std::mutex m_mutex;
    std::set<std::string> m_ids;
};

// A journal that cannot be opened counts as 0, so a caller that polls simply goes on waiting. The
// empty filter counts every report.
std::int64_t stored(const std::string& path)
{
    const auto opened = brevast::journal::Journal::openForReading(path);
    return opened.journal ? opened.journal->count({}) : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 2 || (args[1] != "gateway" && args[1] != "cli"))
        fail("usage: brevast-bench-gateway gateway|cli [--centrals N] [--rate R] [--seconds S]");
    const bool throughGateway = args[1] == "gateway";
    int centrals = 10, rate = 1000, seconds = 30;
    // Options are read as name and value pairs; a pair with an unknown name is skipped.
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        const int value = args[i + 1].toInt();
        if (args[i] == "--centrals")
            centrals = value;
        else if (args[i] == "--rate")
            rate = value;
        else if (args[i] == "--seconds")
            seconds = value;
    }
    const std::string bin = QCoreApplication::applicationDirPath().toStdString();
    // An array, because mkdtemp writes the final name over the X's.
    char folderName[] = "/tmp/brevast-bench-gateway-XXXXXX";
    if (!mkdtemp(folderName))
        fail("no temporary folder");
    const std::string folder = folderName;
    const auto file = [&](const std::string& name) {
        return folder + "/" + name;
    };

    std::vector<std::unique_ptr<FloodCentral>> sims;
    for (int c = 0; c < centrals; ++c)
        sims.push_back(std::make_unique<FloodCentral>());

    pid_t broker = 0;
    std::unique_ptr<Consumer> consumer;
    std::vector<pid_t> watchers;
    std::vector<std::string> journals;
    if (throughGateway) {
        const std::uint16_t port = freePort();
        // The temporary stream closes at the end of the statement, so the file is complete before
        // mosquitto starts. A queue limit of 0 means none, so messages are not dropped for a slow
        // consumer. Started as root, mosquitto would change to another user, who could not write
        // in this folder, hence "user root".
        std::ofstream(file("mosquitto.conf"))
            << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence true\n"
            << "persistence_location " << folder << "/\nmax_queued_messages 0\n"
            << (geteuid() == 0 ? "user root\n" : "");
        broker =
            spawn({"/usr/sbin/mosquitto", "-c", file("mosquitto.conf")}, file("mosquitto.log"));
        if (!waitFor(
                [&] {
                    QTcpSocket probe;
                    probe.connectToHost(QHostAddress::LocalHost, port);
                    return probe.waitForConnected(200);
                },
                10000, 20))
            fail("mosquitto is not listening");
        // Subscribed before the gateway starts: with a clean session, the broker keeps nothing for
        // a consumer that comes later.
        consumer = std::make_unique<Consumer>(port);
        if (!waitFor([&] { return consumer->subscribed(); }, 10000, 20))
            fail("the consumer did not subscribe");
        std::ofstream ini(file("gateway.ini"));
        ini << "[gateway]\nsite = bench\njournal = " << file("eventos.sqlite")
            << "\n[mqtt]\nhost = 127.0.0.1\nport = " << port << "\n";
        for (int c = 0; c < centrals; ++c)
            ini << "[central c" << c
                << "]\nhost = 127.0.0.1\nport = " << sims[std::size_t(c)]->port() << "\n";
        // Flushes the file, which the gateway is about to read.
        ini.close();
        journals.push_back(file("eventos.sqlite"));
        watchers.push_back(spawn({bin + "/brevast-gateway", "--config", file("gateway.ini")},
                                 file("gateway.out")));
    } else {
        for (int c = 0; c < centrals; ++c) {
            journals.push_back(file("cli" + std::to_string(c) + ".sqlite"));
            watchers.push_back(spawn({bin + "/brevast-cli", "--host", "127.0.0.1", "--port",
                                      std::to_string(sims[std::size_t(c)]->port()), "events",
                                      "--journal", journals.back()},
                                     file("cli" + std::to_string(c) + ".out")));
        }
    }
    if (!waitFor(
            [&] {
                for (auto& sim : sims) {
                    if (!sim->connected())
                        return false;
                }
                return true;
            },
            20000, 20))
        fail("not every central was connected to");
    // The gateway's consumer sees it online before the flood: the broker is there too.
    QThread::msleep(500);

    QElapsedTimer flood;
    flood.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // Capped at the flood's length, so a late tick sends nothing beyond the planned total.
        const qint64 ms = std::min<qint64>(flood.elapsed(), qint64(seconds) * 1000);
        // Each central numbers its reports from its own million: central 2 starts at 2000000.
        for (int c = 0; c < centrals; ++c)
            sims[std::size_t(c)]->sendUpTo(ms, rate, c * 1000000);
    });
    tick.start(10);
    waitFor([&] { return flood.elapsed() >= qint64(seconds) * 1000 + 20; }, seconds * 1000 + 1000,
            20);
    tick.stop();
    std::int64_t total = 0;
    for (int c = 0; c < centrals; ++c) {
        // Tops up what the last tick left, so each central has sent exactly rate * seconds: by
        // default 30000 each, 300000 in all.
        sims[std::size_t(c)]->sendUpTo(qint64(seconds) * 1000, rate, c * 1000000);
        total += sims[std::size_t(c)]->sent();
    }

    // Every report journaled, and through the gateway also at the consumer.
    const auto allStored = [&] {
        std::int64_t count = 0;
        for (const std::string& path : journals)
            count += stored(path);
        return count;
    };
    // At least the total is enough to end the wait; a surplus is caught by the exact comparison
    // once the watchers have stopped.
    if (!waitFor([&] { return allStored() >= total; }, 120000, 20))
        fail("journaled " + std::to_string(allStored()) + " of " + std::to_string(total));
    if (consumer &&
        !waitFor([&] { return std::int64_t(consumer->distinct()) >= total; }, 120000, 20))
        fail("delivered " + std::to_string(consumer->distinct()) + " of " + std::to_string(total));
    // Taken before the watchers are stopped, so it covers the flood and the wait for the last
    // report, not the shutdown.
    const double wall = double(flood.elapsed()) / 1000.0;

    Usage sum;
    double largest = 0;
    // Peaks of 50 and 30 MB give a largest of 50 and a sum of 80. The broker is not among the
    // watchers, so its usage is not counted.
    for (const pid_t pid : watchers) {
        const Usage usage = stopAndMeasure(pid, throughGateway ? "brevast-gateway" : "brevast-cli");
        sum.cpu += usage.cpu;
        sum.peakMb += usage.peakMb;
        largest = std::max(largest, usage.peakMb);
    }
    if (allStored() != total)
        fail("the journal holds " + std::to_string(allStored()) + " reports, not " +
             std::to_string(total));
    // The consumer disconnects while the broker still runs. The broker is then waited for, since
    // it keeps its persistence file in the folder removed next.
    consumer.reset();
    if (broker) {
        kill(broker, SIGTERM);
        waitpid(broker, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
    std::printf("reports %lld cpu %.3f peakmb %.1f summb %.1f seconds %.1f\n", (long long)total,
                sum.cpu, largest, sum.peakMb, wall);
    return 0;
}
