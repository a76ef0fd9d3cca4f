// brevast-gateway against a real broker, simulated centrals and a real consumer, every
// connection on 127.0.0.1.
#include "gateway_env.h"

#include <QRegularExpression>
#include <QTcpSocket>
#include <algorithm>
#include <cstdio>
#include <sys/stat.h>

namespace brevast::gateway::testing {
namespace {

using Strings = std::vector<std::string>;

const QDateTime kWhen(QDate(2026, 12, 15), QTime(10, 30, 0));
const QStringList kOrigin = {"id", "recebidoEm", "central", "endereco"};

void report(const char* what, double value, const char* unit)
{
    std::printf("[ measured ] %s: %.1f %s\n", what, value, unit);
}

// What brevast-cli decode makes of the bytes, as JSON.
QJsonObject decoded(const QByteArray& frame)
{
    static std::map<QByteArray, QJsonObject> known;
    const auto found = known.find(frame);
    if (found != known.end())
        return found->second;
    QProcess cli;
    cli.start(QStringLiteral(BREVAST_CLI_PATH),
              {"--json", "decode", QString::fromLatin1(frame.toHex())});
    cli.waitForFinished(10000);
    const QJsonObject object = QJsonDocument::fromJson(cli.readAllStandardOutput()).object();
    known[frame] = object;
    return object;
}

QJsonObject withoutOrigin(QJsonObject object)
{
    for (const QString& key : kOrigin)
        object.remove(key);
    return object;
}

// The reports a consumer got on a topic, in the order they came, repeats kept.
struct Delivered {
    std::vector<std::int64_t> ids;     // every message, as it came
    std::vector<std::int64_t> firsts;  // the first message of each id, as they came
    std::vector<QJsonObject> payloads; // of the first of each id
    int repeats = 0;
    bool repeatsSame = true; // a repeat says exactly what the first said
};

Delivered delivered(const Subscriber& subscriber, const std::string& topic)
{
    Delivered d;
    std::map<std::int64_t, std::string> seen;
    for (const Subscriber::Message& m : subscriber.on(topic)) {
        const std::int64_t id = json(m.payload).value("id").toInteger();
        d.ids.push_back(id);
        const auto [at, fresh] = seen.emplace(id, m.payload);
        if (fresh) {
            d.firsts.push_back(id);
            d.payloads.push_back(json(m.payload));
        } else {
            ++d.repeats;
            d.repeatsSame = d.repeatsSame && at->second == m.payload;
        }
    }
    return d;
}

std::vector<std::int64_t> idsOf(const std::vector<journal::Entry>& entries)
{
    std::vector<std::int64_t> ids;
    for (const journal::Entry& e : entries)
        ids.push_back(e.id);
    return ids;
}

// Every id once, in increasing order: nothing missing, nothing out of order.
bool increasing(const std::vector<std::int64_t>& ids)
{
    return std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<>()) == ids.end();
}

class GatewayTest : public ::testing::Test {
protected:
    // Simulated centrals, listening.
    void startCentrals(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto& sim = centrals.emplace_back(std::make_unique<sim::CentralSim>());
            ASSERT_TRUE(sim->listen(0));
            sim->setClockFrozen(true);
            sim->setClock(kWhen);
            specs.push_back({"central" + std::to_string(i + 1), sim->port()});
        }
    }
    std::string writeConfig(const std::string& mqttExtra = {})
    {
        const std::string path = folder.file("gateway.ini");
        writeFile(path, gatewayIni(journalPath(), broker.port(), specs, mqttExtra));
        return path;
    }
    std::string journalPath() const { return folder.file("eventos.sqlite"); }
    std::string topic(const std::string& central, const char* leaf) const
    {
        return "brevast/jardins/" + central + "/" + leaf;
    }
    bool waitState(const Subscriber& subscriber, const std::string& topic, const char* state,
                   int ms = kWaitMs)
    {
        return waitUntil(
            [&] { return subscriber.last(topic) == std::optional<std::string>(state); }, ms);
    }
    // Every central said "online", and each simulated central has taken the gateway's
    // connection in: the broker's message can reach this process before the central's own
    // news of the connection, and a report sent before that reaches nobody.
    bool waitAllOnline(const Subscriber& subscriber)
    {
        for (const CentralSpec& c : specs) {
            if (!waitState(subscriber, topic(c.name, "estado"), "online"))
                return false;
        }
        for (const auto& central : centrals) {
            if (!waitUntil([&] { return central->clientCount() == 1; }, kWaitMs))
                return false;
        }
        return waitState(subscriber, "brevast/jardins/gateway/estado", "online");
    }

    // Numbered reports from every central, `perTick` every 10 ms: `sent` keeps the numbers.
    void startFlood(int perTick)
    {
        QObject::connect(&flood, &QTimer::timeout, [this, perTick] {
            for (std::size_t c = 0; c < centrals.size(); ++c) {
                for (int k = 0; k < perTick; ++k) {
                    const int number = int(c) * 1000000 + int(sent[c].size());
                    centrals[c]->sendEventReport(numberedReport(number));
                    sent[c].push_back(number);
                }
            }
        });
        sent.assign(centrals.size(), {});
        flood.start(10);
    }

    // Every report the journal holds of each central reached the consumer, in order, and
    // any repeat said the same again; returns the repeats.
    int expectJournalDelivered(const Subscriber& subscriber)
    {
        int repeats = 0;
        for (const CentralSpec& c : specs) {
            SCOPED_TRACE(c.name);
            const std::vector<std::int64_t> stored = idsOf(journaled(journalPath(), c.name));
            EXPECT_FALSE(stored.empty());
            const bool complete = waitUntil(
                [&] {
                    return delivered(subscriber, topic(c.name, "evento")).firsts.size() >=
                           stored.size();
                },
                60000 + int(stored.size())); // a minute, and a millisecond a report
            const Delivered d = delivered(subscriber, topic(c.name, "evento"));
            EXPECT_TRUE(complete) << d.firsts.size() << " of " << stored.size();
            EXPECT_TRUE(increasing(d.firsts));
            EXPECT_EQ(d.firsts, stored);
            EXPECT_TRUE(d.repeatsSame);
            repeats += d.repeats;
        }
        return repeats;
    }

    Folder folder;
    Broker broker{folder};
    std::vector<std::unique_ptr<sim::CentralSim>> centrals;
    std::vector<CentralSpec> specs;
    QTimer flood;
    std::vector<std::vector<int>> sent;
};

// Three centrals' events and presented devices, each on its central's topics in the order
// sent, each exactly what brevast-cli decode makes of its bytes plus where and when it came
// from; availability and Home Assistant's discovery retained; no subscription of its own.
TEST_F(GatewayTest, ThreeCentralsReportsArriveInOrderAsDecodeDecodesThem)
{
    ASSERT_TRUE(broker.start());
    startCentrals(3);
    Subscriber subscriber(broker.port(), {});
    ASSERT_TRUE(subscriber.waitSubscribed());
    GatewayRun gateway(writeConfig("homeassistant = true\n"));
    ASSERT_TRUE(waitAllOnline(subscriber)) << gateway.errors().toStdString();

    std::vector<std::vector<QByteArray>> events(3), presented(3);
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            const QByteArray event = sim::sampleEventReport(i * 3 + c, kWhen);
            ASSERT_TRUE(centrals[std::size_t(c)]->sendEventReport(event));
            events[std::size_t(c)].push_back(event);
            if (i % 5 == c) {
                const QByteArray device =
                    i % 2 ? *sim::presented42(std::uint8_t(1 + c), QString::number(100000 + i),
                                              "0" + QString::number(c + 1) + "AB")
                          : *sim::presented46(std::uint8_t(c == 2 ? 6 : 2 + c),
                                              "ABC" + QString::number(100 + i));
                centrals[std::size_t(c)]->sendFrame(device);
                presented[std::size_t(c)].push_back(device);
            }
        }
    }
    for (int c = 0; c < 3; ++c) {
        const std::string name = specs[std::size_t(c)].name;
        SCOPED_TRACE(name);
        ASSERT_TRUE(waitUntil([&] {
            return subscriber.on(topic(name, "evento")).size() == 16 &&
                   subscriber.on(topic(name, "apresentado")).size() ==
                       presented[std::size_t(c)].size();
        })) << gateway.errors().toStdString();
        const auto check = [&](const char* leaf, const std::vector<QByteArray>& frames) {
            const Delivered d = delivered(subscriber, topic(name, leaf));
            EXPECT_EQ(d.repeats, 0);
            EXPECT_TRUE(increasing(d.ids));
            for (std::size_t i = 0; i < frames.size(); ++i) {
                SCOPED_TRACE(i);
                const QJsonObject& payload = d.payloads[i];
                EXPECT_EQ(withoutOrigin(payload), decoded(frames[i]));
                EXPECT_EQ(payload.value("central").toString().toStdString(), name);
                EXPECT_EQ(payload.value("endereco").toString().toStdString(),
                          "127.0.0.1:" + std::to_string(specs[std::size_t(c)].port));
                EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$)")
                                .match(payload.value("recebidoEm").toString())
                                .hasMatch())
                    << payload.value("recebidoEm").toString().toStdString();
            }
        };
        check("evento", events[std::size_t(c)]);
        check("apresentado", presented[std::size_t(c)]);
        // The journal keeps them by the central's name, with its address beside.
        const auto stored = journaled(journalPath(), name);
        ASSERT_EQ(stored.size(), 16u);
        EXPECT_EQ(stored[0].central, "127.0.0.1:" + std::to_string(specs[std::size_t(c)].port));
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored[15].frame.data()), 20),
                  events[std::size_t(c)][15]);
    }
    // A presented device of a type the form does not take is neither kept nor published.
    centrals[0]->sendFrame(*sim::presented46(0x7F, "000001"));
    centrals[0]->sendEventReport(events[0][0]);
    ASSERT_TRUE(waitUntil([&] { return subscriber.on(topic("central1", "evento")).size() == 17; }));
    EXPECT_EQ(subscriber.on(topic("central1", "apresentado")).size(), presented[0].size());

    // Home Assistant: per central a sensor and a connectivity sensor, retained.
    Subscriber late(broker.port(), Subscriber::fresh("teste-ha", "homeassistant/#"));
    ASSERT_TRUE(waitUntil([&] { return late.messages().size() == 6; }));
    const auto sensor =
        late.on("homeassistant/sensor/brevast_jardins_central2/ultimo_evento/config");
    ASSERT_EQ(sensor.size(), 1u);
    EXPECT_TRUE(sensor[0].retained);
    const QJsonObject config = json(sensor[0].payload);
    EXPECT_EQ(config.value("name").toString(), QStringLiteral("Último evento"));
    EXPECT_EQ(config.value("state_topic").toString(),
              QStringLiteral("brevast/jardins/central2/evento"));
    EXPECT_EQ(config.value("json_attributes_topic").toString(),
              QStringLiteral("brevast/jardins/central2/evento"));
    EXPECT_EQ(config.value("value_template").toString(), QStringLiteral("{{ value_json.tipo }}"));
    // The attributes: every key of the report but the type.
    const QString attributes = config.value("json_attributes_template").toString();
    for (const QString& key : decoded(events[1][0]).keys() + kOrigin)
        EXPECT_EQ(attributes.contains("value_json['" + key + "']"), key != "tipo")
            << key.toStdString();
    const auto connectivity =
        late.on("homeassistant/binary_sensor/brevast_jardins_central2/conexao/config");
    ASSERT_EQ(connectivity.size(), 1u);
    const QJsonObject binary = json(connectivity[0].payload);
    EXPECT_EQ(binary.value("device_class").toString(), QStringLiteral("connectivity"));
    EXPECT_EQ(binary.value("state_topic").toString(),
              QStringLiteral("brevast/jardins/central2/estado"));
    EXPECT_EQ(binary.value("payload_on").toString(), QStringLiteral("online"));

    // It takes nothing from the broker: it never subscribed.
    EXPECT_TRUE(QString::fromStdString(broker.log()).contains("SUBSCRIBE from teste-assinante"));
    EXPECT_FALSE(QString::fromStdString(broker.log()).contains("SUBSCRIBE from brevast-gateway"));
    EXPECT_TRUE(
        QString::fromStdString(broker.log()).contains("PUBLISH from brevast-gateway-jardins"));
    gateway.signal(SIGTERM);
    EXPECT_EQ(gateway.waitExit(), 0);
}

// SIGTERM: the reports sent up to then are all in the journal, every central and the
// gateway itself say "offline", retained, and the exit is 0.
TEST_F(GatewayTest, SigtermStoresEverythingAndSaysOffline)
{
    ASSERT_TRUE(broker.start());
    startCentrals(2);
    Subscriber subscriber(broker.port(), {});
    ASSERT_TRUE(subscriber.waitSubscribed());
    GatewayRun gateway(writeConfig());
    ASSERT_TRUE(waitAllOnline(subscriber)) << gateway.errors().toStdString();
    // Fewer than a batch (Recorder::kBatchSize): they wait for the batch pause.
    for (int i = 0; i < 300; ++i) {
        for (std::size_t c = 0; c < 2; ++c)
            centrals[c]->sendEventReport(numberedReport(int(c) * 1000 + i));
    }
    // Within the journal's batch pause: part of it still waits to be stored.
    pause(50);
    gateway.signal(SIGTERM);
    EXPECT_EQ(gateway.waitExit(), 0) << gateway.errors().toStdString();
    EXPECT_TRUE(gateway.errors().contains("parado")) << gateway.errors().toStdString();
    for (std::size_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const auto stored = journaled(journalPath(), specs[c].name);
        ASSERT_EQ(stored.size(), 300u) << gateway.errors().toStdString();
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored[299].frame.data()), 20),
                  numberedReport(int(c) * 1000 + 299));
    }
    Subscriber after(broker.port(), Subscriber::fresh("teste-depois", "brevast/jardins/+/estado"));
    ASSERT_TRUE(waitUntil([&] { return after.messages().size() == 3; }));
    for (const Subscriber::Message& m : after.messages()) {
        EXPECT_TRUE(m.retained) << m.topic;
        EXPECT_EQ(m.payload, "offline") << m.topic;
    }
}

// The broker goes away in the middle of a flood and comes back: the consumer (a persistent
// session) gets every report the centrals sent, in order per central, repeats only with the
// same "id" and the same text. The broker stays away 8 s, or as many seconds as
// BREVAST_GATEWAY_OUTAGE_SECONDS says (a longer run by hand).
TEST_F(GatewayTest, ABrokerOutageDuringAFloodLosesNothing)
{
    ASSERT_TRUE(broker.start());
    startCentrals(3);
    Subscriber subscriber(broker.port(), {});
    ASSERT_TRUE(subscriber.waitSubscribed());
    GatewayRun gateway(writeConfig());
    ASSERT_TRUE(waitAllOnline(subscriber)) << gateway.errors().toStdString();
    startFlood(2); // 200 reports a second from each central
    pause(2000);
    broker.stop();
    QElapsedTimer outage;
    outage.start();
    ASSERT_TRUE(gateway.waitLine("relatórios aguardando publicação", 10000))
        << gateway.errors().toStdString();
    const int outageSeconds = qEnvironmentVariableIntValue("BREVAST_GATEWAY_OUTAGE_SECONDS");
    pause(1000 * (outageSeconds > 0 ? outageSeconds : 8));
    ASSERT_TRUE(broker.start());
    report("broker outage during the flood", double(outage.elapsed()) / 1000.0, "s");
    pause(3000);
    flood.stop();
    ASSERT_TRUE(gateway.waitLine("conectado; ", 1000));
    for (std::size_t c = 0; c < centrals.size(); ++c) {
        SCOPED_TRACE(c);
        // The gateway lost nothing the centrals sent: the journal holds it all, in order.
        ASSERT_TRUE(waitUntil([&] {
            return journaled(journalPath(), specs[c].name).size() == sent[c].size();
        })) << journaled(journalPath(), specs[c].name).size()
            << " of " << sent[c].size();
        const auto stored = journaled(journalPath(), specs[c].name);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(stored.back().frame.data()), 20),
                  numberedReport(sent[c].back()));
    }
    const int repeats = expectJournalDelivered(subscriber);
    std::size_t total = 0;
    for (const auto& numbers : sent)
        total += numbers.size();
    std::printf("[ measured ] %zu reports, %d delivered twice\n", total, repeats);
    gateway.signal(SIGTERM);
    EXPECT_EQ(gateway.waitExit(), 0);
}

// The gateway is killed in the middle of a flood: the broker's last will says "offline";
// started again on the same journal it publishes everything the journal held, in order.
// Only what it had not stored yet is lost: one run of reports per central around the kill.
TEST_F(GatewayTest, AKilledGatewayLosesNothingItsJournalHeld)
{
    ASSERT_TRUE(broker.start());
    startCentrals(2);
    Subscriber subscriber(broker.port(), {});
    ASSERT_TRUE(subscriber.waitSubscribed());
    const std::string config = writeConfig();
    auto gateway = std::make_unique<GatewayRun>(config);
    ASSERT_TRUE(waitAllOnline(subscriber)) << gateway->errors().toStdString();
    startFlood(2);
    pause(2500);
    gateway->signal(SIGKILL);
    EXPECT_EQ(gateway->waitExit(), -1);
    EXPECT_TRUE(waitState(subscriber, "brevast/jardins/gateway/estado", "offline", 5000))
        << "the last will";
    pause(1000);
    gateway = std::make_unique<GatewayRun>(config);
    ASSERT_TRUE(waitState(subscriber, "brevast/jardins/gateway/estado", "online"));
    pause(2500);
    flood.stop();
    pause(500);
    expectJournalDelivered(subscriber);
    for (std::size_t c = 0; c < centrals.size(); ++c) {
        SCOPED_TRACE(c);
        // What the journal holds is what the central sent, less one run around the kill.
        std::vector<int> stored;
        for (const journal::Entry& e : journaled(journalPath(), specs[c].name))
            stored.push_back((e.frame[4] << 16) | (e.frame[5] << 8) | e.frame[6]);
        ASSERT_FALSE(stored.empty());
        std::vector<int> missing;
        std::set_difference(sent[c].begin(), sent[c].end(), stored.begin(), stored.end(),
                            std::back_inserter(missing));
        EXPECT_TRUE(std::is_sorted(stored.begin(), stored.end()));
        EXPECT_EQ(stored.size() + missing.size(), sent[c].size());
        if (!missing.empty()) {
            EXPECT_EQ(missing.back() - missing.front() + 1, int(missing.size())) << "one run";
        }
        std::printf("[ measured ] central %zu: %zu sent, %zu not stored around the kill\n", c,
                    sent[c].size(), missing.size());
    }
    gateway->signal(SIGTERM);
    EXPECT_EQ(gateway->waitExit(), 0);
}

// Each bad configuration ends with exit 2 and one line naming the key, before anything
// connects: neither the central nor the broker sees a connection. A password file others
// may read is one of them.
TEST_F(GatewayTest, BadConfigurationsAreRefusedBeforeAnythingConnects)
{
    QTcpServer brokerStandIn;
    ASSERT_TRUE(brokerStandIn.listen(QHostAddress::LocalHost, 0));
    int brokerConnections = 0;
    QObject::connect(&brokerStandIn, &QTcpServer::newConnection, [&] {
        ++brokerConnections;
        delete brokerStandIn.nextPendingConnection();
    });
    startCentrals(1);
    const std::string secret = folder.file("senha");
    writeFile(secret, "s3gr3d0-que-ninguem-ve\n");
    chmod(secret.c_str(), 0644);
    const std::string foreign = folder.file("outro.sqlite");
    writeFile(foreign, "isto não é um histórico");
    const std::string mqtt =
        "[mqtt]\nhost = 127.0.0.1\nport = " + std::to_string(brokerStandIn.serverPort()) + "\n";
    const std::string gateway = "[gateway]\nsite = s\njournal = " + journalPath() + "\n";
    const std::string central =
        "[central a]\nhost = 127.0.0.1\nport = " + std::to_string(centrals[0]->port()) + "\n";
    const struct {
        std::string text;
        std::string key;
    } cases[] = {
        {gateway + mqtt + central + "[broker]\n", "broker"},
        {gateway + mqtt + central + "cor = azul\n", "central a.cor"},
        {gateway + mqtt + "port = 1884\n" + central, "mqtt.port"},
        {"[gateway]\nsite = jardim norte\n" + mqtt + central, "gateway.site"},
        {gateway + mqtt + "[central a.b]\nhost = 127.0.0.1\n", "central a.b"},
        {gateway + mqtt + "[central a]\nhost = 127.0.0.01\n", "central a.host"},
        {gateway + mqtt + "[central a]\nhost = 127.0.0.1\nport = 70000\n", "central a.port"},
        {gateway + mqtt + "homeassistant = sim\n" + central, "mqtt.homeassistant"},
        {gateway + mqtt + central + "host = 127.0.0.1\n", "central a.host"},
        {gateway + mqtt, "central"},
        {gateway + mqtt + "username = brevast\npassword_file = " + secret + "\n" + central,
         "mqtt.password_file"},
        {gateway + mqtt + "cafile = " + folder.file("nenhuma.pem") + "\n" + central, "mqtt.cafile"},
        {"[gateway]\nsite = s\njournal = " + foreign + "\n" + mqtt + central, "gateway.journal"},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string path = folder.file("ruim" + std::to_string(++number) + ".ini");
        writeFile(path, c.text);
        for (const QStringList& more : {QStringList{}, QStringList{"--check"}}) {
            // --check does not open the journal: a foreign one is the run's to find.
            if (c.key == "gateway.journal" && !more.isEmpty())
                continue;
            GatewayRun run(path, more);
            EXPECT_EQ(run.waitExit(), 2);
            const auto lines = run.lines();
            ASSERT_EQ(lines.size(), 1u) << run.errors().toStdString();
            EXPECT_TRUE(
                lines[0].text.startsWith(QString::fromStdString("brevast-gateway: " + c.key + ":")))
                << lines[0].text.toStdString();
            EXPECT_FALSE(run.errors().contains("s3gr3d0"));
            EXPECT_EQ(run.output(), QString());
        }
    }
    GatewayRun missing(folder.file("nenhum.ini"));
    EXPECT_EQ(missing.waitExit(), 2);
    EXPECT_TRUE(missing.errors().startsWith("brevast-gateway: config:"))
        << missing.errors().toStdString();
    GatewayRun emptyPath(std::string(), {});
    EXPECT_EQ(emptyPath.waitExit(), 2);
    pause(200);
    EXPECT_EQ(brokerConnections, 0);
    EXPECT_EQ(centrals[0]->clientCount(), 0);
    EXPECT_FALSE(fs::exists(journalPath())) << "nothing opened";
}

// The password reaches the broker and nothing else: not the log of a run the broker accepts
// or one it refuses, nor --check's output.
TEST_F(GatewayTest, ThePasswordAppearsInNoOutput)
{
    const std::string password = "Xq7-senha-do-broker-91";
    const std::string passwords = folder.file("mosquitto.senhas");
    QProcess make;
    make.start("mosquitto_passwd", {"-c", "-b", QString::fromStdString(passwords), "brevast",
                                    QString::fromStdString(password)});
    ASSERT_TRUE(make.waitForFinished(10000) && make.exitCode() == 0);
    Broker guarded(folder, "allow_anonymous false\npassword_file " + passwords + "\n");
    ASSERT_TRUE(guarded.start()) << guarded.log();
    startCentrals(1);
    Subscriber::Options options = Subscriber::fresh("teste-senha");
    options.username = "brevast";
    options.password = password;
    Subscriber subscriber(guarded.port(), options);
    ASSERT_TRUE(subscriber.waitSubscribed());

    const std::string secret = folder.file("mqtt.senha");
    const auto configWith = [&](const std::string& text) {
        writeFile(secret, text + "\n");
        chmod(secret.c_str(), 0640);
        const std::string path = folder.file("gateway.ini");
        writeFile(path, gatewayIni(journalPath(), guarded.port(), specs,
                                   "username = brevast\npassword_file = " + secret + "\n"));
        return path;
    };
    {
        const std::string path = configWith(password);
        GatewayRun check(path, {"--check"});
        EXPECT_EQ(check.waitExit(), 0);
        EXPECT_TRUE(check.output().contains("senha em " + QString::fromStdString(secret)));
        EXPECT_FALSE(check.output().contains(QString::fromStdString(password)));
        EXPECT_FALSE(check.errors().contains(QString::fromStdString(password)));

        GatewayRun run(path);
        ASSERT_TRUE(waitState(subscriber, "brevast/jardins/gateway/estado", "online"))
            << run.errors().toStdString();
        run.signal(SIGTERM);
        EXPECT_EQ(run.waitExit(), 0);
        EXPECT_FALSE(run.errors().contains(QString::fromStdString(password)));
        EXPECT_FALSE(run.output().contains(QString::fromStdString(password)));
    }
    const std::string wrong = "errada-" + password;
    GatewayRun refused(configWith(wrong));
    ASSERT_TRUE(refused.waitLine("recusou")) << refused.errors().toStdString();
    refused.signal(SIGTERM);
    EXPECT_EQ(refused.waitExit(), 0);
    EXPECT_FALSE(refused.errors().contains(QString::fromStdString(wrong)));
    EXPECT_FALSE(refused.errors().contains(QString::fromStdString(password)));
    EXPECT_FALSE(QString::fromStdString(guarded.log()).contains(QString::fromStdString(password)));
}

// A broker with a certificate of a test CA: with that CA as cafile the gateway connects;
// without a cafile (plain MQTT to a TLS port), or with another CA, it does not.
TEST_F(GatewayTest, TlsConnectsWithTheBrokersCaOnly)
{
    const auto openssl = [&](const QStringList& arguments) {
        QProcess process;
        process.setWorkingDirectory(QString::fromStdString(folder.file("")));
        process.start("openssl", arguments);
        return process.waitForFinished(30000) && process.exitCode() == 0;
    };
    const auto ca = [&](const QString& name) {
        return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=Brevast teste " + name, "-keyout", name + ".key", "-out",
                        name + ".pem"});
    };
    ASSERT_TRUE(ca("ca") && ca("outra-ca"));
    writeFile(folder.file("ext"), "subjectAltName=IP:127.0.0.1\n");
    ASSERT_TRUE(openssl({"req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=127.0.0.1",
                         "-keyout", "broker.key", "-out", "broker.csr"}));
    ASSERT_TRUE(
        openssl({"x509", "-req", "-in", "broker.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                 "-CAcreateserial", "-days", "2", "-extfile", "ext", "-out", "broker.pem"}));
    Broker tls(folder, {},
               "cafile " + folder.file("ca.pem") + "\ncertfile " + folder.file("broker.pem") +
                   "\nkeyfile " + folder.file("broker.key") + "\n");
    ASSERT_TRUE(tls.start()) << tls.log();
    startCentrals(1);
    Subscriber::Options options = Subscriber::fresh("teste-tls");
    options.cafile = folder.file("ca.pem");
    Subscriber subscriber(tls.port(), options);
    ASSERT_TRUE(subscriber.waitSubscribed());
    const auto configWith = [&](const std::string& mqtt) {
        const std::string path = folder.file("gateway.ini");
        writeFile(path, gatewayIni(journalPath(), tls.port(), specs, mqtt));
        return path;
    };
    for (const std::string& mqtt :
         {std::string(), "cafile = " + folder.file("outra-ca.pem") + "\n"}) {
        SCOPED_TRACE(mqtt);
        GatewayRun refused(configWith(mqtt));
        ASSERT_TRUE(refused.waitLine("nova tentativa em", 15000)) << refused.errors().toStdString();
        EXPECT_TRUE(refused.errors().contains("broker 127.0.0.1:"))
            << refused.errors().toStdString();
        EXPECT_FALSE(refused.errors().contains(": conectado"));
        refused.signal(SIGTERM);
        EXPECT_EQ(refused.waitExit(), 0);
    }
    EXPECT_EQ(subscriber.last("brevast/jardins/gateway/estado"), std::nullopt);

    GatewayRun run(configWith("cafile = " + folder.file("ca.pem") + "\n"));
    ASSERT_TRUE(waitState(subscriber, "brevast/jardins/gateway/estado", "online"))
        << run.errors().toStdString();
    centrals[0]->sendEventReport(numberedReport(7));
    ASSERT_TRUE(waitUntil([&] { return subscriber.on(topic("central1", "evento")).size() == 1; }));
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitExit(), 0);
}

} // namespace
} // namespace brevast::gateway::testing
