#pragma once

// What the gateway's tests run it against: a real mosquitto on a free port of 127.0.0.1 with
// a configuration of the test's own, simulated centrals in this process, brevast-gateway as
// a program, and a subscriber on libmosquitto in a thread of its own, as a consumer would
// read. Everything stays on the loopback.
#include "central_sim.h"
#include "journal/journal.h"
#include "sim_frames.h"
#include "wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <mosquitto.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace brevast::gateway::testing {

namespace fs = std::filesystem;

inline constexpr int kWaitMs = 20000;

template <class Predicate> bool waitUntil(Predicate done, int ms = kWaitMs)
{
    return brevast::testing::waitUntil(done, ms);
}
using brevast::testing::pause;

// A port of 127.0.0.1 nobody listens on right now.
inline std::uint16_t freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline bool accepts(std::uint16_t port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

// A program a test starts ends with the test, even when the test crashes.
inline void endsWithTheTest(QProcess& process)
{
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// A temporary folder of the test's own, gone afterwards.
class Folder {
public:
    Folder()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = fs::temp_directory_path() /
                 ("brevast-gw-" + std::to_string(getpid()) + "-" + test->name());
        fs::remove_all(m_path);
        fs::create_directories(m_path);
    }
    ~Folder() { fs::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    fs::path m_path;
};

inline void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// mosquitto with a configuration of the test's own: persistence on, and no queue limit, so
// the broker itself drops nothing for a subscriber that is away.
class Broker {
public:
    // `listener` replaces the plain listener's options (TLS); `extra` adds lines.
    Broker(const Folder& folder, std::string extra = {}, std::string listener = {})
        : m_folder(folder), m_port(freePort()), m_extra(std::move(extra)),
          m_listener(std::move(listener))
    {}
    ~Broker() { stop(); }

    std::uint16_t port() const { return m_port; }

    bool start()
    {
        const std::string config = m_folder.file("mosquitto.conf");
        fs::create_directories(m_folder.file("mosquitto-data"));
        std::string text = "listener " + std::to_string(m_port) + " 127.0.0.1\n" + m_listener +
                           "persistence true\npersistence_location " +
                           m_folder.file("mosquitto-data") +
                           "/\nmax_queued_messages 0\nlog_dest stderr\nlog_type all\n" + m_extra;
        if (m_extra.find("allow_anonymous") == std::string::npos)
            text += "allow_anonymous true\n";
        // Run as root, mosquitto would become the user "mosquitto", who cannot read the
        // test's files.
        if (geteuid() == 0)
            text += "user root\n";
        writeFile(config, text);
        endsWithTheTest(m_process);
        m_process.setStandardErrorFile(QString::fromStdString(m_folder.file("mosquitto.log")),
                                       QIODevice::Append);
        m_process.start(QStringLiteral("/usr/sbin/mosquitto"),
                        {QStringLiteral("-c"), QString::fromStdString(config)});
        if (!m_process.waitForStarted(5000))
            return false;
        return waitUntil(
                   [&] { return accepts(m_port) || m_process.state() == QProcess::NotRunning; },
                   10000) &&
               m_process.state() == QProcess::Running;
    }
    // SIGTERM: mosquitto saves what it holds and ends.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    std::string log() const { return readFile(m_folder.file("mosquitto.log")); }

private:
    const Folder& m_folder;
    std::uint16_t m_port;
    std::string m_extra;
    std::string m_listener;
    QProcess m_process;
};

// A consumer on libmosquitto's own thread: QoS 1, and by default a persistent session, so
// what is published while it is away waits for it at the broker.
class Subscriber {
public:
    struct Message {
        std::string topic;
        std::string payload;
        bool retained = false;
    };
    struct Options {
        std::string clientId = "teste-assinante";
        bool persistent = true;
        std::string filter = "#";
        std::optional<std::string> cafile;
        std::optional<std::string> username;
        std::optional<std::string> password;
    };
    // A consumer of its own name that starts fresh each time, on the topics of `filter`.
    static Options fresh(std::string clientId, std::string filter = "#")
    {
        Options options;
        options.clientId = std::move(clientId);
        options.persistent = false;
        options.filter = std::move(filter);
        return options;
    }

    Subscriber(std::uint16_t port, Options options) : m_options(std::move(options))
    {
        mosquitto_lib_init();
        m_client = mosquitto_new(m_options.clientId.c_str(), !m_options.persistent, this);
        mosquitto_int_option(m_client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        mosquitto_connect_callback_set(m_client, [](mosquitto* client, void* self, int code) {
            auto* me = static_cast<Subscriber*>(self);
            if (code == 0)
                mosquitto_subscribe(client, nullptr, me->m_options.filter.c_str(), 1);
        });
        mosquitto_subscribe_callback_set(m_client,
                                         [](mosquitto*, void* self, int, int, const int*) {
                                             auto* me = static_cast<Subscriber*>(self);
                                             std::lock_guard lock(me->m_mutex);
                                             ++me->m_subscriptions;
                                         });
        mosquitto_message_callback_set(
            m_client, [](mosquitto*, void* self, const mosquitto_message* message) {
                auto* me = static_cast<Subscriber*>(self);
                std::lock_guard lock(me->m_mutex);
                me->m_messages.push_back({message->topic,
                                          std::string(static_cast<const char*>(message->payload),
                                                      std::size_t(message->payloadlen)),
                                          message->retain});
            });
        if (m_options.cafile)
            mosquitto_tls_set(m_client, m_options.cafile->c_str(), nullptr, nullptr, nullptr,
                              nullptr);
        if (m_options.username)
            mosquitto_username_pw_set(m_client, m_options.username->c_str(),
                                      m_options.password ? m_options.password->c_str() : nullptr);
        mosquitto_reconnect_delay_set(m_client, 1, 1, false);
        mosquitto_connect_async(m_client, "127.0.0.1", port, 30);
        mosquitto_loop_start(m_client);
    }
    ~Subscriber()
    {
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, true);
        mosquitto_destroy(m_client);
    }

    // Subscribed (again) since the start.
    int subscriptions() const
    {
        std::lock_guard lock(m_mutex);
        return m_subscriptions;
    }
    bool waitSubscribed() const
    {
        return waitUntil([&] { return subscriptions() > 0; });
    }
    std::vector<Message> messages() const
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<Message> on(const std::string& topic) const
    {
        std::vector<Message> found;
        for (Message& m : messages()) {
            if (m.topic == topic)
                found.push_back(std::move(m));
        }
        return found;
    }
    // The last payload on the topic, if any came.
    std::optional<std::string> last(const std::string& topic) const
    {
        const auto found = on(topic);
        if (found.empty())
            return std::nullopt;
        return found.back().payload;
    }

private:
    Options m_options;
    mosquitto* m_client = nullptr;
    mutable std::mutex m_mutex;
    std::vector<Message> m_messages;
    int m_subscriptions = 0;
};

// brevast-gateway as a program, each line of its standard error kept with when it came.
class GatewayRun {
public:
    struct Line {
        qint64 ms = 0;
        QString text;
    };

    explicit GatewayRun(const std::string& config, QStringList more = {})
    {
        m_clock.start();
        QObject::connect(&m_process, &QProcess::readyReadStandardError, [this] { take(); });
        endsWithTheTest(m_process);
        m_process.start(QStringLiteral(BREVAST_GATEWAY_PATH),
                        QStringList{QStringLiteral("--config"), QString::fromStdString(config)} +
                            more);
        m_process.waitForStarted(5000);
    }
    ~GatewayRun()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    void signal(int number) { ::kill(pid_t(m_process.processId()), number); }
    // The exit code once it ended normally; -1 for a crash or no end within `ms`.
    int waitExit(int ms = kWaitMs)
    {
        waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, ms);
        take();
        if (m_process.state() != QProcess::NotRunning ||
            m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    bool running() const { return m_process.state() == QProcess::Running; }

    std::vector<Line> lines() const { return m_lines; }
    QString errors() const
    {
        QString all;
        for (const Line& line : m_lines)
            all += line.text + u'\n';
        return all;
    }
    QString output()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }
    bool waitLine(const QString& part, int ms = kWaitMs)
    {
        return waitUntil([&] { return errors().contains(part); }, ms);
    }

private:
    void take()
    {
        m_partial += m_process.readAllStandardError();
        for (qsizetype end; (end = m_partial.indexOf('\n')) >= 0;) {
            m_lines.push_back({m_clock.elapsed(), QString::fromUtf8(m_partial.left(end))});
            m_partial.remove(0, end + 1);
        }
    }

    QProcess m_process;
    QElapsedTimer m_clock;
    QByteArray m_partial;
    std::vector<Line> m_lines;
    QString m_out;
};

struct CentralSpec {
    std::string name;
    std::uint16_t port = 0;
};

inline std::string gatewayIni(const std::string& journal, std::uint16_t brokerPort,
                              const std::vector<CentralSpec>& centrals,
                              const std::string& mqttExtra = {},
                              const std::string& site = "jardins")
{
    std::string text = "[gateway]\nsite = " + site + "\njournal = " + journal +
                       "\n\n[mqtt]\nhost = 127.0.0.1\nport = " + std::to_string(brokerPort) + "\n" +
                       mqttExtra + "\n";
    for (const CentralSpec& c : centrals)
        text +=
            "[central " + c.name + "]\nhost = 127.0.0.1\nport = " + std::to_string(c.port) + "\n\n";
    return text;
}

inline QJsonObject json(const std::string& text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

// A distinct event report per number: the worked example with the number in its serial.
inline QByteArray numberedReport(int number)
{
    QByteArray report = QByteArray::fromHex("0004010A12345610300015111711010101A000");
    report[4] = char((number >> 16) & 0xFF);
    report[5] = char((number >> 8) & 0xFF);
    report[6] = char(number & 0xFF);
    return sim::sealed(report);
}

// The stored reports of a central, oldest first.
inline std::vector<journal::Entry> journaled(const std::string& path, const std::string& central)
{
    const auto opened = journal::Journal::openForReading(path);
    if (!opened.journal)
        return {};
    journal::Filter filter;
    filter.centralName = central;
    return opened.journal->query(filter, journal::Journal::Order::OldestFirst, 10000000);
}

} // namespace brevast::gateway::testing
