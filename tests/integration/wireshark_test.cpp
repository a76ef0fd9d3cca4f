// Captures and the dissector through Wireshark's own reader: brevast-cli --capture of real
// sessions against the simulated central on 127.0.0.1, read by tshark with and without the
// Lua dissector that brevast-cli dissector prints; a tcpdump capture of the same kind of
// session on the loopback; and thousands of random reports and records.
#include "capture/capture_sink.h"
#include "cli/cli_run.h"
#include "integration.h"
#include "protocol/frame.h"
#include "protocol/records.h"
#include "sim_frames.h"
#include "text/plain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <unistd.h>

namespace {

using brevast::cli::testing::CliRun;
using brevast::cli::testing::runCli;
using brevast::connection::testing::faultsWith;
using brevast::connection::testing::pause;
using brevast::connection::testing::waitUntil;
namespace p = brevast::protocol;

// One unit of Brevast's protocol as the dissector shows it, or as the session traced it.
struct Pdu {
    bool fromCentral = false;
    QJsonObject fields; // "brevast.nome", "brevast.evento.tipo", ...
};

QString programOutput(const QString& program, const QStringList& arguments, int* code = nullptr)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(120000)) << program.toStdString();
    if (code)
        *code = process.exitCode();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    return QString::fromUtf8(process.readAllStandardOutput());
}

class WiresharkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_folder = new QTemporaryDir;
        // The dissector as an installer gets it: printed by brevast-cli.
        const CliRun dissector = runCli({QStringLiteral("dissector")});
        ASSERT_EQ(dissector.code, 0);
        QFile lua(s_folder->filePath(QStringLiteral("brevast.lua")));
        ASSERT_TRUE(lua.open(QIODevice::WriteOnly));
        lua.write(dissector.out.toUtf8());
    }
    static void TearDownTestSuite()
    {
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("tshark")).isEmpty())
            GTEST_SKIP() << "tshark is not installed (scripts/install-deps.sh installs it)";
        ASSERT_TRUE(sim.listen(0));
        sim.setClockFrozen(true);
        sim.setClock(QDateTime(QDate(2017, 11, 15), QTime(10, 30, 0)));
    }

    QString file(const QString& name) const { return s_folder->filePath(name); }
    static QString luaScript()
    {
        return QStringLiteral("lua_script:") + s_folder->filePath(QStringLiteral("brevast.lua"));
    }
    QStringList dissectorArguments(const QString& capture) const
    {
        return {QStringLiteral("-r"), capture,
                QStringLiteral("-X"), luaScript(),
                QStringLiteral("-d"), QStringLiteral("tcp.port==%1,brevast").arg(sim.port())};
    }

    // A verb with --capture and --trace; the trace's frames sent and received, in order.
    CliRun session(const QString& arguments, const QString& capture)
    {
        QStringList list = arguments.split(u' ', Qt::SkipEmptyParts);
        list << QStringLiteral("--host=127.0.0.1") << QStringLiteral("--port=%1").arg(sim.port())
             << QStringLiteral("--capture=") + capture << QStringLiteral("--trace")
             << QStringLiteral("--json");
        return runCli(list);
    }

    // Every Brevast unit tshark shows, in capture order, with the side it came from; the
    // numbers of the packets it flags (malformed, or a TCP analysis warning) in `flagged`.
    QList<Pdu> dissect(const QString& capture, QStringList* flagged = nullptr)
    {
        QStringList arguments = dissectorArguments(capture);
        arguments << QStringLiteral("-T") << QStringLiteral("json")
                  << QStringLiteral("--no-duplicate-keys");
        int code = -1;
        const QByteArray out = programOutput(QStringLiteral("tshark"), arguments, &code).toUtf8();
        EXPECT_EQ(code, 0);
        QList<Pdu> pdus;
        for (const QJsonValue packet : QJsonDocument::fromJson(out).array()) {
            const QJsonObject layers =
                packet[QStringLiteral("_source")][QStringLiteral("layers")].toObject();
            const QJsonObject tcp = layers[QStringLiteral("tcp")].toObject();
            if (flagged && (layers.contains(QStringLiteral("_ws.malformed")) ||
                            tcp[QStringLiteral("tcp.analysis")].toObject().contains(
                                QStringLiteral("tcp.analysis.flags"))))
                *flagged
                    << layers[QStringLiteral("frame")][QStringLiteral("frame.number")].toString();
            const QJsonValue brevast = layers[QStringLiteral("brevast")];
            const bool fromCentral =
                tcp[QStringLiteral("tcp.srcport")].toString() == QString::number(sim.port());
            const QJsonArray units = brevast.isArray() ? brevast.toArray() : QJsonArray{brevast};
            for (const QJsonValue unit : units) {
                if (unit.isObject())
                    pdus.push_back({fromCentral, unit.toObject()});
            }
        }
        return pdus;
    }

    brevast::sim::CentralSim sim;
    static QTemporaryDir* s_folder;
};

QTemporaryDir* WiresharkTest::s_folder = nullptr;

// What `decode` (or, for a request carrying a record, `decode-record`) prints of these bytes,
// under the dissector's field names: an event's keys under "evento.", a record's under
// "registro.", the rest as they are; a null prints nothing. Texts as the text mode prints
// them, control characters as \xNN.
QJsonObject decodedFields(const QString& hex, bool fromCentral)
{
    QJsonObject decoded;
    QString prefix;
    if (fromCentral) {
        const CliRun run = runCli({QStringLiteral("decode"), hex, QStringLiteral("--json")});
        EXPECT_EQ(run.code, 0) << hex.toStdString();
        decoded = run.object();
        const QString command = hex.mid(2, 2);
        if (command == QStringLiteral("04"))
            prefix = QStringLiteral("evento.");
        else if (command == QStringLiteral("46"))
            prefix = QStringLiteral("registro.");
    } else if (hex.size() == 2 * 43 && hex.startsWith(QStringLiteral("0043"))) {
        const CliRun run =
            runCli({QStringLiteral("decode-record"), hex.mid(6, 78), QStringLiteral("--json")});
        EXPECT_EQ(run.code, 0);
        decoded = run.object();
        prefix = QStringLiteral("registro.");
    }
    QJsonObject fields;
    for (auto it = decoded.begin(); it != decoded.end(); ++it) {
        const QJsonValue v = it.value();
        if (v.isNull())
            continue;
        fields[QStringLiteral("brevast.") + prefix + it.key()] =
            v.isBool()     ? QString(v.toBool() ? u'1' : u'0')
            : v.isDouble() ? QString::number(v.toInteger())
                           : brevast::text::escapeControls(v.toString());
    }
    return fields;
}

// The dissector's unit says what `decode` says of the same bytes, field by field, and adds no
// decoded field `decode` does not print.
void expectDecodedAlike(const Pdu& shown, const QJsonObject& decoded, const QString& context)
{
    static const QStringList kFrameFields = {
        QStringLiteral("brevast.comando"), QStringLiteral("brevast.nome"),
        QStringLiteral("brevast.checksum"), QStringLiteral("brevast.checksum_ok")};
    for (auto it = decoded.begin(); it != decoded.end(); ++it)
        EXPECT_EQ(shown.fields[it.key()].toString(), it.value().toString())
            << context.toStdString() << " " << it.key().toStdString();
    for (auto it = shown.fields.begin(); it != shown.fields.end(); ++it) {
        // The expert warning of a bad sum hangs under its field, as "..._tree".
        if (it.key().startsWith(QStringLiteral("brevast.")) && !kFrameFields.contains(it.key()) &&
            !it.key().endsWith(QStringLiteral("_tree"))) {
            EXPECT_TRUE(decoded.contains(it.key()))
                << context.toStdString() << " shows " << it.key().toStdString();
        }
    }
}

// The session's frames, from its --trace --json lines, against the capture's units: the same
// names in the same order, each side's, and every decoded text as `decode` prints it.
void expectFramesAsTraced(const QString& traceLines, const QList<Pdu>& shown)
{
    QList<Pdu> traced;
    QStringList bytes;
    for (const QString& line : traceLines.split(u'\n', Qt::SkipEmptyParts)) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString direction = o[QStringLiteral("direcao")].toString();
        const bool givenUp = direction == QStringLiteral("descartado");
        if (direction != QStringLiteral("enviado") && direction != QStringLiteral("recebido") &&
            !givenUp)
            continue;
        // The start of a frame still waiting at the end is given up by the session as the
        // connection ends; a capture shows no such unit (the dissector is not called for the
        // close), so it is left out of the comparison.
        if (givenUp &&
            o[QStringLiteral("descricao")].toString() == QStringLiteral("fim da conexão"))
            continue;
        Pdu pdu{direction != QStringLiteral("enviado"), {}};
        pdu.fields[givenUp ? QStringLiteral("brevast.descartado")
                           : QStringLiteral("brevast.nome")] = o[QStringLiteral("descricao")];
        traced.push_back(pdu);
        bytes << o[QStringLiteral("bytes")].toString();
    }
    ASSERT_FALSE(traced.isEmpty());
    ASSERT_EQ(shown.size(), traced.size()) << [&] {
        QByteArray both = "traced:";
        for (const Pdu& pdu : traced)
            both += ' ' + QJsonDocument(pdu.fields).toJson(QJsonDocument::Compact);
        both += "\nshown:";
        for (const Pdu& pdu : shown)
            both += ' ' + QJsonDocument(pdu.fields).toJson(QJsonDocument::Compact);
        return both.toStdString();
    }();
    for (qsizetype i = 0; i < traced.size(); ++i) {
        const QString context = QStringLiteral("unit %1: %2").arg(i).arg(bytes[i]);
        EXPECT_EQ(shown[i].fromCentral, traced[i].fromCentral) << context.toStdString();
        const QString givenUp = QStringLiteral("brevast.descartado");
        if (traced[i].fields.contains(givenUp)) {
            EXPECT_EQ(shown[i].fields[givenUp], traced[i].fields[givenUp]) << context.toStdString();
            EXPECT_FALSE(shown[i].fields.contains(QStringLiteral("brevast.nome")));
            continue;
        }
        EXPECT_EQ(shown[i].fields[QStringLiteral("brevast.nome")],
                  traced[i].fields[QStringLiteral("brevast.nome")])
            << context.toStdString();
        expectDecodedAlike(shown[i], decodedFields(bytes[i], traced[i].fromCentral), context);
    }
}

struct Scenario {
    const char* name;
    const char* arguments;
    std::function<void(brevast::sim::CentralSim&)> setUp;
};

TEST_F(WiresharkTest, EveryCommandOfASessionReadsCleanAndDecodesAsDecodeDoes)
{
    using brevast::sim::CentralSim;
    ASSERT_EQ(setenv("BREVAST_MATCHER_LIBRARY", BREVAST_STANDIN_MATCHER, 1), 0);
    const std::vector<Scenario> scenarios = {
        {"clock-read", "clock read", {}},
        {"clock-set", "clock set", {}},
        {"relay", "relay --receiver card --can 3 --relay 2", {}},
        {"remote-mode", "remote-mode", {}},
        {"update-receivers", "update-receivers",
         [](CentralSim& s) {
             s.setUpdateStatus(1);
         }},
        {"download-split", "devices list",
         [](CentralSim& s) {
             s.fillRecords(40);
             s.setFaults(faultsWith([](auto& f) { f.pieceSize = 7; }));
         }},
        {"register",
         "devices register --type 1 --serial 00A1B2 --counter 0001 --unit 12 --label Ana",
         {}},
        {"delete", "devices delete", {}}, // the record's text is known once the memory is filled
        {"free-id", "free-id",
         [](CentralSim& s) {
             s.setBiometryFull(true);
         }},
        {"link", "link --id 7", {}},
        {"link-registered", "link --id 7",
         [](CentralSim& s) {
             s.scriptCaptures({brevast::sim::CaptureRegistered{12}});
         }},
        // Reports joined two by two in one write.
        {"reports-joined", "events --count 2",
         [](CentralSim& s) {
             s.setFaults(faultsWith([](auto& f) { f.joinFrames = true; }));
             QTimer::singleShot(300, &s, [&s] {
                 const QDateTime when(QDate(2017, 11, 15), QTime(10, 30, 0));
                 s.presentDevice42(1, QStringLiteral("1A2B3C4"), QStringLiteral("0102"));
                 s.presentDevice46(6, QStringLiteral("0A0B0C"));
                 s.presentDevice46(9, QStringLiteral("0A0B0C")); // a type the form ignores
                 s.sendEventReport(brevast::sim::sampleEventReport(1, when));
                 s.sendEventReport(brevast::sim::sampleEventReport(2, when));
             });
         }},
    };
    for (Scenario scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        sim.setFaults({});
        sim.setBiometryFull(false);
        sim.resetCaptures();
        if (scenario.setUp)
            scenario.setUp(sim);
        QString arguments = QString::fromUtf8(scenario.arguments);
        if (std::string_view(scenario.name) == "delete") {
            sim.fillRecords(3);
            arguments = QStringLiteral("devices delete %1 --yes").arg(sim.records().constFirst());
        }
        const QString capture = file(QStringLiteral("%1.pcapng").arg(scenario.name));
        const CliRun run = session(arguments, capture);
        EXPECT_LE(run.code, 1) << run.err.toStdString();

        QStringList flagged;
        const QList<Pdu> shown = dissect(capture, &flagged);
        EXPECT_EQ(flagged, QStringList());
        // A sound session: every checksum holds, nothing is given up.
        for (const Pdu& pdu : shown) {
            EXPECT_NE(pdu.fields[QStringLiteral("brevast.checksum_ok")], QStringLiteral("0"));
            EXPECT_FALSE(pdu.fields.contains(QStringLiteral("brevast.descartado")));
        }
        expectFramesAsTraced(run.err, shown);
    }
    ASSERT_EQ(unsetenv("BREVAST_MATCHER_LIBRARY"), 0);
}

// Wrong checksums: a frame that came alone in a read is taken as Brevast takes it, its sum
// flagged with an expert warning; frames in pieces are hunted for as the reassembler does,
// and what it gives up shows as "descartado" with its reason, in the same order.
TEST_F(WiresharkTest, BadSumsAndBytesGivenUpShowAsBrevastSawThem)
{
    sim.setFaults(faultsWith([](auto& f) { f.wrongChecksum = true; }));
    const QString alone = file(QStringLiteral("bad-sum.pcapng"));
    const CliRun clock = session(QStringLiteral("clock read"), alone);
    EXPECT_EQ(clock.code, 0) << clock.err.toStdString();
    QStringList flagged;
    const QList<Pdu> shownAlone = dissect(alone, &flagged);
    EXPECT_EQ(flagged, QStringList());
    expectFramesAsTraced(clock.err, shownAlone);
    ASSERT_EQ(shownAlone.size(), 2);
    EXPECT_EQ(shownAlone[1].fields[QStringLiteral("brevast.checksum_ok")], QStringLiteral("0"));
    EXPECT_TRUE(QJsonDocument(shownAlone[1].fields).toJson().contains("brevast.checksum_errado"));

    sim.setFaults(faultsWith([](auto& f) {
        f.wrongChecksum = true;
        f.pieceSize = 7;
    }));
    QTimer::singleShot(300, &sim, [this] {
        const QDateTime when(QDate(2017, 11, 15), QTime(10, 30, 0));
        sim.sendEventReport(brevast::sim::sampleEventReport(1, when));
        sim.sendEventReport(brevast::sim::sampleEventReport(2, when));
    });
    const QString pieces = file(QStringLiteral("given-up.pcapng"));
    const CliRun events = session(QStringLiteral("events --seconds 1"), pieces);
    EXPECT_EQ(events.code, 0) << events.err.toStdString();
    ASSERT_TRUE(events.err.contains(QStringLiteral("\"descartado\"")));
    expectFramesAsTraced(events.err, dissect(pieces));
}

// The check above can fail: a segment written twice is a retransmission to tshark.
TEST_F(WiresharkTest, ASegmentWrittenTwiceIsFlagged)
{
    const QString capture = file(QStringLiteral("twice.pcapng"));
    {
        brevast::capture::CaptureFile out(std::filesystem::path(capture.toStdString()));
        int writes = 0;
        brevast::capture::TcpCapture writer([&](std::span<const std::uint8_t> blocks) {
            out.write(blocks);
            if (++writes == 3) // the section and interface, the handshake, the first segment
                out.write(blocks);
        });
        const brevast::connection::Endpoints ends{0x7F000001, 50000, 0x7F000001, sim.port()};
        const p::Bytes request{0x00, 0x0C, 0x0C};
        writer.open(ends, brevast::capture::Micros(1510749000000000));
        writer.carry(brevast::capture::Side::Local, request, ends,
                     brevast::capture::Micros(1510749000001000));
    }
    QStringList flagged;
    dissect(capture, &flagged);
    EXPECT_EQ(flagged, QStringList{QStringLiteral("5")});
}

// tcpdump on the loopback, as a network person captures at a site: the same frames and
// texts as Brevast's own capture of the same session.
TEST_F(WiresharkTest, ALoopbackCaptureByTcpdumpShowsWhatBrevastsOwnCaptureShows)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "capturing on the loopback with tcpdump needs root";
    if (QStandardPaths::findExecutable(QStringLiteral("tcpdump")).isEmpty())
        GTEST_SKIP() << "tcpdump is not installed (scripts/install-deps.sh installs it)";
    sim.fillRecords(30);
    sim.setFaults(faultsWith([](auto& f) { f.pieceSize = 5; }));

    const QString dumped = file(QStringLiteral("tcpdump.pcap"));
    QProcess tcpdump;
    tcpdump.setProcessChannelMode(QProcess::MergedChannels);
    tcpdump.start(QStringLiteral("tcpdump"),
                  {QStringLiteral("-i"), QStringLiteral("lo"), QStringLiteral("--immediate-mode"),
                   QStringLiteral("-U"), QStringLiteral("-w"), dumped, QStringLiteral("port"),
                   QString::number(sim.port())});
    QByteArray said;
    ASSERT_TRUE(waitUntil([&] {
        tcpdump.waitForReadyRead(10);
        said += tcpdump.readAll();
        return said.contains("listening on");
    })) << said.toStdString();

    const QString own = file(QStringLiteral("own.pcapng"));
    const CliRun run = session(QStringLiteral("devices list"), own);
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    pause(300); // the close's last packets reach tcpdump
    tcpdump.terminate();
    ASSERT_TRUE(tcpdump.waitForFinished(10000));

    const QList<Pdu> fromOwn = dissect(own);
    const QList<Pdu> fromDump = dissect(dumped);
    ASSERT_GT(fromOwn.size(), 60);
    ASSERT_EQ(fromDump.size(), fromOwn.size());
    for (qsizetype i = 0; i < fromOwn.size(); ++i) {
        EXPECT_EQ(fromDump[i].fromCentral, fromOwn[i].fromCentral) << i;
        EXPECT_EQ(fromDump[i].fields, fromOwn[i].fields) << i;
    }
    expectFramesAsTraced(run.err, fromDump);
}

// Random reports and records, each in a segment of its own from a central on port 9000 (the
// dissector's own port, no "Decode As"): every text the dissector shows is decode's.
TEST_F(WiresharkTest, RandomReportsAndRecordsDecodeAsDecodeDoes)
{
    constexpr int kReports = 3000;
    constexpr int kRecords = 1000;
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> byte(0, 255);
    std::vector<p::Bytes> frames;
    const auto frame = [&](std::uint8_t code, std::size_t length) {
        p::Bytes f(length);
        f[0] = 0x00;
        f[1] = code;
        for (std::size_t k = 2; k + 1 < length; ++k)
            f[k] = std::uint8_t(byte(random));
        f.back() = p::checksum(std::span(f).first(length - 1));
        frames.push_back(f);
    };
    for (int i = 0; i < kReports + kRecords; ++i)
        frame(i % 4 == 3 ? 0x46 : 0x04, i % 4 == 3 ? 2 + p::kRecordBytes + 1 : 20);

    const QString capture = file(QStringLiteral("random.pcapng"));
    {
        brevast::capture::CaptureFile out(std::filesystem::path(capture.toStdString()));
        brevast::capture::TcpCapture writer(
            [&](std::span<const std::uint8_t> blocks) { out.write(blocks); });
        const brevast::connection::Endpoints ends{0x7F000001, 50000, 0x7F000001, 9000};
        brevast::capture::Micros when(1510749000000000);
        writer.open(ends, when);
        for (const p::Bytes& f : frames)
            writer.carry(brevast::capture::Side::Remote, f, ends,
                         when += brevast::capture::Micros(1000));
        writer.close(brevast::capture::Ending::LocalClose, when);
        ASSERT_FALSE(out.failure());
    }
    QStringList arguments = {QStringLiteral("-r"),
                             capture,
                             QStringLiteral("-X"),
                             luaScript(),
                             QStringLiteral("-T"),
                             QStringLiteral("json"),
                             QStringLiteral("--no-duplicate-keys")};
    const QByteArray out = programOutput(QStringLiteral("tshark"), arguments).toUtf8();
    QList<QJsonObject> shown;
    for (const QJsonValue packet : QJsonDocument::fromJson(out).array()) {
        const QJsonValue brevast =
            packet[QStringLiteral("_source")][QStringLiteral("layers")][QStringLiteral("brevast")];
        if (brevast.isObject())
            shown.push_back(brevast.toObject());
    }
    ASSERT_EQ(shown.size(), qsizetype(frames.size()));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const QString hex = QString::fromStdString(p::toFrameText(frames[i]));
        expectDecodedAlike({true, shown[qsizetype(i)]}, decodedFields(hex, true), hex);
        EXPECT_EQ(shown[qsizetype(i)][QStringLiteral("brevast.checksum_ok")].toString(),
                  QStringLiteral("1"));
    }
}

} // namespace
