// The event journal through the real brevast-cli: `events --journal` against the simulated
// central on 127.0.0.1, and the offline `journal` verb on files of the test's own. The
// processes run in a time zone three hours behind UTC, so that local time and UTC differ.
#include "integration.h"
#include "journal/journal.h"
#include "sim_frames.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// Failures show the texts, not their code units.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
static void PrintTo(const QByteArray& bytes, std::ostream* os)
{
    *os << '"' << bytes.toStdString() << '"';
}

namespace {

// A file size limit that a new journal (196,608 bytes: twelve 16 KB pages of schema) and the
// log of its first small batch (about 131,000 bytes) fit under, and the log of a second batch
// (about 262,000) does not.
constexpr rlim_t kRoomForOneBatch = 229376;

namespace j = brevast::journal;
using brevast::connection::testing::pause;
using brevast::connection::testing::waitUntil;

const QStringList kEventKeys = {"frame",   "tipo",  "serialSenhaId", "dataHora", "dispositivoCan",
                                "unidade", "bloco", "saida",         "bateria"};

struct Ran {
    int code = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QByteArray out;
    QByteArray err;

    QList<QByteArray> lines() const
    {
        QList<QByteArray> list = out.split('\n');
        if (!list.isEmpty() && list.last().isEmpty())
            list.removeLast();
        return list;
    }
    QList<QJsonObject> objects() const
    {
        QList<QJsonObject> list;
        for (const QByteArray& line : lines())
            list << QJsonDocument::fromJson(line).object();
        return list;
    }
};

// The real program, to its end; `setUp` prepares the process, `running` acts while it runs.
Ran runCli(const QStringList& arguments, const std::function<void(QProcess&)>& setUp = {},
           const std::function<void(QProcess&, const QByteArray& out)>& running = {})
{
    QProcess process;
    if (setUp)
        setUp(process);
    Ran ran;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process,
                     [&] { ran.out += process.readAllStandardOutput(); });
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(BREVAST_CLI_PATH), arguments);
    if (running)
        running(process, ran.out);
    EXPECT_TRUE(waitUntil([&] { return !finished.isEmpty(); }, 20000))
        << arguments.join(u' ').toStdString();
    ran.out += process.readAllStandardOutput();
    ran.err = process.readAllStandardError();
    ran.code = process.exitCode();
    ran.status = process.exitStatus();
    return ran;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// A local time in the test's zone, as the journal keeps it.
std::int64_t local(const char* iso)
{
    const QDateTime at = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODateWithMs);
    EXPECT_TRUE(at.isValid()) << iso;
    return at.toMSecsSinceEpoch();
}

j::Entry entry(std::int64_t receivedUtcMs, std::string unit, std::string serial = "A1",
               std::string type = "Passagem", std::string central = "127.0.0.1:9000")
{
    j::Entry e;
    e.receivedUtcMs = receivedUtcMs;
    e.central = std::move(central);
    e.frame = {0x00, 0x04, 0x01, 0x0A, 0x12, 0x34, 0x56, 0x10, 0x30, 0x00,
               0x15, 0x11, 0x17, 0x11, 0x01, 0x01, 0x01, 0xA0, 0x00, 0xDC};
    e.texts = {"01 0A12345610300015111711010101A000",
               std::move(type),
               std::move(serial),
               "15/11/17 10:30:00",
               "Receptor TX 2",
               std::move(unit),
               "Bloco B",
               "Saída 3",
               "Bateria FRACA"};
    return e;
}

// The line `events` prints for a report, from what the journal kept of it.
QByteArray printedLine(const j::Entry& e)
{
    const auto& t = e.texts;
    std::string line;
    for (const std::string* text :
         {&t.frame, &t.tipo, &t.serial, &t.dataHora, &t.disp, &t.unid, &t.bloco, &t.saida, &t.bat})
        line += (line.empty() ? "" : " | ") + *text;
    return QByteArray::fromStdString(line);
}

class CliJournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(sim.listen(0));
    }

    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    QStringList central() const
    {
        return {QStringLiteral("--host=127.0.0.1"), QStringLiteral("--port=%1").arg(sim.port())};
    }

    void write(const QString& file, const std::vector<j::Entry>& entries)
    {
        auto opened = j::Journal::openForWriting(QFile::encodeName(file).toStdString());
        ASSERT_TRUE(opened.journal) << opened.reason;
        ASSERT_EQ(opened.journal->append(entries), std::nullopt);
    }

    std::vector<j::Entry> stored(const QString& file)
    {
        const auto opened = j::Journal::openForReading(QFile::encodeName(file).toStdString());
        EXPECT_TRUE(opened.journal) << opened.reason;
        return opened.journal ? opened.journal->query({}, j::Journal::Order::OldestFirst, 1000000)
                              : std::vector<j::Entry>();
    }

    // Five reports around one day, each named by its unit.
    void writeDay(const QString& file)
    {
        write(file,
              {entry(local("2026-12-13T23:59:59.999"), "A", "A1", "Passagem"),
               entry(local("2026-12-14T00:00:00.000"), "B", "A1", "Pânico"),
               entry(local("2026-12-14T16:30:00.000"), "C", "B2", "Passagem", "127.0.0.1:9001"),
               entry(local("2026-12-14T23:59:59.999"), "D", "A1", "Passagem"),
               entry(local("2026-12-15T00:00:00.000"), "E", "B2", "Pânico", "127.0.0.1:9001")});
    }

    QTemporaryDir folder;
    brevast::sim::CentralSim sim;
};

// Each report printed by `events` is in the journal with its central, and `journal` prints
// it back in the three forms.
TEST_F(CliJournalTest, EventsKeepWhatTheyPrintAndJournalPrintsItBack)
{
    const QString file = path("eventos.sqlite");
    sim.startEvents(20);
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    const Ran events = runCli(central() << "events"
                                        << "--count=6"
                                        << "--json"
                                        << "--journal" << file);
    const qint64 after = QDateTime::currentMSecsSinceEpoch();
    sim.stopEvents();
    ASSERT_EQ(events.code, 0) << events.err.toStdString();
    const QList<QJsonObject> printed = events.objects();
    ASSERT_EQ(printed.size(), 6);

    const Ran json = runCli({"journal", "--journal", file, "--json"});
    EXPECT_EQ(json.code, 0) << json.err.toStdString();
    EXPECT_TRUE(json.err.isEmpty());
    const QList<QJsonObject> listed = json.objects();
    ASSERT_EQ(listed.size(), 6);
    const QString centralName = QStringLiteral("127.0.0.1:%1").arg(sim.port());
    for (int i = 0; i < 6; ++i) {
        QJsonObject texts = listed[i];
        EXPECT_EQ(texts.take(QStringLiteral("central")).toString(), centralName);
        const QDateTime received = QDateTime::fromString(
            texts.take(QStringLiteral("recebidoEm")).toString(), Qt::ISODateWithMs);
        EXPECT_GE(received.toMSecsSinceEpoch(), before);
        EXPECT_LE(received.toMSecsSinceEpoch(), after);
        EXPECT_EQ(texts, printed[i]);
    }

    const Ran text = runCli({"journal", "--journal", file});
    const Ran csv = runCli({"--csv", "journal", "--journal=" + file});
    ASSERT_EQ(text.lines().size(), 6);
    const QList<QByteArray> rows = csv.out.split('\n');
    ASSERT_EQ(rows.size(), 8); // the header, six records, nothing after the last line ending
    EXPECT_EQ(rows[0], "recebidoEm,central,frame,tipo,serialSenhaId,dataHora,dispositivoCan,"
                       "unidade,bloco,saida,bateria\r");
    for (int i = 0; i < 6; ++i) {
        QStringList values{listed[i].value(QStringLiteral("recebidoEm")).toString(), centralName};
        for (const QString& key : kEventKeys)
            values << listed[i].value(key).toString();
        EXPECT_EQ(QString::fromUtf8(text.lines()[i]), values.join(QStringLiteral(" | ")));
        EXPECT_EQ(QString::fromUtf8(rows[i + 1]), values.join(u',') + u'\r');
    }
}

// The texts as stored, in each form: a comma and quotes quoted as RFC 4180 says, a control
// character escaped in text and CSV, the time of receipt in local time with its offset.
TEST_F(CliJournalTest, TextsAsStoredInEachForm)
{
    const QString file = path("aspas.sqlite");
    j::Entry odd =
        entry(local("2026-12-14T16:30:00.123"), "101", "A1", "Portão \"norte\", bloco 2");
    odd.texts.bloco = "Bloco\x1B[2J";
    write(file, {odd});

    const Ran csv = runCli({"journal", "--journal", file, "--csv"});
    EXPECT_EQ(csv.code, 0);
    EXPECT_EQ(QString::fromUtf8(csv.out),
              QStringLiteral("recebidoEm,central,frame,tipo,serialSenhaId,dataHora,"
                             "dispositivoCan,unidade,bloco,saida,bateria\r\n"
                             "2026-12-14T16:30:00.123-03:00,127.0.0.1:9000,"
                             "01 0A12345610300015111711010101A000,"
                             "\"Portão \"\"norte\"\", bloco 2\",A1,15/11/17 10:30:00,"
                             "Receptor TX 2,101,Bloco\\x1B[2J,Saída 3,Bateria FRACA\r\n"));

    const Ran text = runCli({"journal", "--journal", file});
    EXPECT_EQ(QString::fromUtf8(text.out),
              QStringLiteral("2026-12-14T16:30:00.123-03:00 | 127.0.0.1:9000 | "
                             "01 0A12345610300015111711010101A000 | Portão \"norte\", bloco 2 | "
                             "A1 | 15/11/17 10:30:00 | Receptor TX 2 | 101 | Bloco\\x1B[2J | "
                             "Saída 3 | Bateria FRACA\n"));

    const QJsonObject json = runCli({"journal", "--journal", file, "--json"}).objects().value(0);
    EXPECT_EQ(json.value(QStringLiteral("tipo")).toString(),
              QStringLiteral("Portão \"norte\", bloco 2"));
    EXPECT_EQ(json.value(QStringLiteral("bloco")).toString(), QStringLiteral("Bloco\x1B[2J"));
    EXPECT_EQ(json.value(QStringLiteral("recebidoEm")).toString(),
              QStringLiteral("2026-12-14T16:30:00.123-03:00"));
    EXPECT_EQ(json.size(), 11);
}

TEST_F(CliJournalTest, Filters)
{
    const QString file = path("dia.sqlite");
    writeDay(file);
    const struct {
        QStringList options;
        const char* units;
    } cases[] = {
        {{}, "ABCDE"},
        {{"--since=2026-12-14"}, "BCDE"},
        {{"--until=2026-12-14"}, "ABCD"}, // a date alone: to the end of that day
        {{"--since=2026-12-14", "--until=2026-12-14"}, "BCD"},
        {{"--since=2026-12-14T16:30:00"}, "CDE"}, // inclusive
        {{"--until=2026-12-14T16:30:00"}, "ABC"},
        {{"--until=2026-12-13T23:59:59.998"}, ""},
        // A bound to the second is the whole second, to the minute the whole minute; one
        // with milliseconds is that millisecond.
        {{"--until=2026-12-13T23:59:59"}, "A"},
        {{"--until=2026-12-13T23:59"}, "A"},
        {{"--until=2026-12-14T16:29:59.999"}, "AB"},
        {{"--since=2026-12-14T16:30:00.001"}, "DE"},
        // With an offset: the same instants written in UTC, or in another zone.
        {{"--since=2026-12-14T19:30:00Z"}, "CDE"},
        {{"--until=2026-12-14T19:30:00+00:00"}, "ABC"},
        {{"--since=2026-12-14T17:30:00-02:00", "--until=2026-12-15T02:59:59.999Z"}, "CD"},
        {{"--serial", "A1"}, "ABD"},
        {{"--serial", "A"}, ""},
        {{"--type", "Pânico"}, "BE"},
        {{"--central", "127.0.0.1:9001"}, "CE"},
        {{"--limit", "2"}, "DE"}, // the newest, oldest first
        {{"--limit", "9"}, "ABCDE"},
        {{"--serial", "A1", "--limit", "2"}, "BD"},
        {{"--serial", "A1' OR '1'='1"}, ""},
    };
    for (const auto& c : cases) {
        const Ran ran = runCli(QStringList{"journal", "--journal", file, "--json"} + c.options);
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        EXPECT_EQ(ran.code, 0) << ran.err.toStdString();
        QString units;
        for (const QJsonObject& object : ran.objects())
            units += object.value(QStringLiteral("unidade")).toString();
        EXPECT_EQ(units, QString::fromLatin1(c.units));
    }
}

// Somebody else's file, a later Brevast's journal, a file that is not there: never written;
// `events` refuses them before connecting, `journal` says which.
TEST_F(CliJournalTest, FilesThatAreNoJournalAreLeftAlone)
{
    {
        QFile text(path("texto.txt"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("não é um banco de dados\n");
    }
    for (const auto& [name, sql] :
         {std::pair{"outro.sqlite", "CREATE TABLE t (x); INSERT INTO t VALUES (1);"},
          std::pair{"novo.sqlite", "PRAGMA application_id = 1112692307; PRAGMA user_version = "
                                   "99; CREATE TABLE eventos (x);"}}) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path(name).toUtf8().constData(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    QSignalSpy connections(&sim, &brevast::sim::CentralSim::clientConnected);
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"texto.txt", "não é um histórico do Brevast"},
                 {"outro.sqlite", "não é um histórico do Brevast"},
                 {"novo.sqlite", "versão mais nova"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = path(c.name);
        const QByteArray before = contents(file);
        const Ran events = runCli(central() << "events"
                                            << "--count=1"
                                            << "--journal" << file);
        EXPECT_EQ(events.code, 2);
        EXPECT_TRUE(events.out.isEmpty());
        EXPECT_EQ(events.err.count('\n'), 1);
        EXPECT_TRUE(events.err.startsWith("Histórico de eventos indisponível: "))
            << events.err.toStdString();

        const Ran journal = runCli({"journal", "--journal", file});
        EXPECT_EQ(journal.code, 1);
        EXPECT_TRUE(journal.out.isEmpty());
        EXPECT_EQ(journal.err.count('\n'), 1);
        EXPECT_TRUE(journal.err.contains(c.reason)) << journal.err.toStdString();
        EXPECT_EQ(
            runCli({"journal", "--journal", file, "--delete-before=2030-01-01", "--yes"}).code, 1);
        EXPECT_EQ(contents(file), before);
    }
    waitUntil([] { return false; }, 100);
    EXPECT_TRUE(connections.isEmpty());

    const QString missing = path("nenhum.sqlite");
    for (const QStringList& arguments :
         {QStringList{"journal", "--journal", missing},
          QStringList{"journal", "--journal", missing, "--delete-before=2030-01-01", "--yes"}}) {
        const Ran ran = runCli(arguments);
        EXPECT_EQ(ran.code, 1);
        EXPECT_TRUE(ran.err.contains(missing.toUtf8())) << ran.err.toStdString();
        EXPECT_FALSE(QFile::exists(missing));
    }
}

TEST_F(CliJournalTest, DeletingNeedsYes)
{
    const QString file = path("dia.sqlite");
    writeDay(file);
    const QByteArray before = contents(file);
    const Ran unconfirmed = runCli({"journal", "--journal", file, "--delete-before=2026-12-15"});
    EXPECT_EQ(unconfirmed.code, 2);
    EXPECT_EQ(unconfirmed.err.count('\n'), 1);
    EXPECT_EQ(contents(file), before);
    EXPECT_EQ(stored(file).size(), 5u);

    // Before the day: what came before its first millisecond only.
    const Ran first =
        runCli({"journal", "--journal", file, "--delete-before", "2026-12-14", "--yes"});
    EXPECT_EQ(first.code, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, "Removidos: 1\n");
    const Ran second = runCli({"--json", "journal", "--journal", file,
                               "--delete-before=2026-12-14T23:59:59.999", "--yes"});
    EXPECT_EQ(second.code, 0);
    EXPECT_EQ(second.out, "{\"removidos\":2}\n");
    const std::vector<j::Entry> left = stored(file);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].texts.unid, "D");
    EXPECT_EQ(left[1].texts.unid, "E");
}

// SIGTERM and SIGINT end a listening run as its --seconds would: exit 0, and every report
// printed is in the journal, those still waiting for their batch included. Other verbs are
// left to the signals' ordinary effect.
TEST_F(CliJournalTest, SignalsEndListeningRunsAndWhatWaitsIsStored)
{
    const QString file = path("sinal.sqlite");
    sim.startEvents(20);
    const Ran events = runCli(central() << "events"
                                        << "--journal" << file,
                              {}, [](QProcess& process, const QByteArray& out) {
                                  waitUntil([&] { return out.count('\n') >= 5; });
                                  process.terminate();
                              });
    sim.stopEvents();
    EXPECT_EQ(events.status, QProcess::NormalExit);
    EXPECT_EQ(events.code, 0) << events.err.toStdString();
    EXPECT_TRUE(events.err.isEmpty());
    const QList<QByteArray> printed = events.lines();
    ASSERT_GE(printed.size(), 5);
    const std::vector<j::Entry> kept = stored(file);
    ASSERT_EQ(kept.size(), std::size_t(printed.size()));
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(printed[qsizetype(i)], printedLine(kept[i]));

    QSignalSpy connected(&sim, &brevast::sim::CentralSim::clientConnected);
    const Ran watching =
        runCli(central() << "watch-presented", {}, [&](QProcess& process, const QByteArray&) {
            waitUntil([&] { return !connected.isEmpty(); });
            kill(pid_t(process.processId()), SIGINT);
        });
    EXPECT_EQ(watching.status, QProcess::NormalExit);
    EXPECT_EQ(watching.code, 0);

    // Any other verb is ended by the signal as before, here while it waits for an answer.
    sim.setFaults(brevast::sim::Faults{.silentCommands = {0x07}});
    connected.clear();
    const Ran listing = runCli(central() << "devices"
                                         << "list",
                               {}, [&](QProcess& process, const QByteArray&) {
                                   waitUntil([&] { return !connected.isEmpty(); });
                                   process.terminate();
                               });
    EXPECT_EQ(listing.status, QProcess::CrashExit);
}

// A journal that cannot take the reports: every report is still printed, and the run ends
// with exit 1 and the reason. A path under a regular file cannot be opened at all (root
// ignores permissions, nobody makes a file inside a file). Under a file size limit of
// 32 KiB (SIGXFSZ ignored, so that the write fails instead of killing the program) the
// journal opens and takes the first batch, and the second outgrows the limit: the reports
// come in two bursts, the second well after the first batch was due.
TEST_F(CliJournalTest, AJournalThatFailsLeavesThePrintingAloneAndFailsTheRun)
{
    {
        QFile plain(path("arquivo"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.write("x");
    }
    const auto limited = [](QProcess& process) {
        process.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_IGN);
            // The new journal (twelve 16 KB pages of schema) and its first batch in the log, no
            // more.
            const rlimit limit{kRoomForOneBatch, kRoomForOneBatch};
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    };
    const auto twoBursts = [this](QProcess&, const QByteArray& out) {
        for (int i = 0; i < 3; ++i)
            sim.sendEventReport(brevast::sim::sampleEventReport(i, sim.clock()));
        waitUntil([&] { return out.count('\n') >= 3; });
        waitUntil([] { return false; }, 500);
        for (int i = 3; i < 6; ++i)
            sim.sendEventReport(brevast::sim::sampleEventReport(i, sim.clock()));
    };
    const struct {
        const char* name;
        QString file;
        std::function<void(QProcess&)> setUp;
        std::size_t kept;
    } cases[] = {{"under a regular file", path("arquivo") + "/eventos.sqlite", {}, 0},
                 {"a file size limit", path("limite.sqlite"), limited, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QSignalSpy connected(&sim, &brevast::sim::CentralSim::clientConnected);
        const Ran events = runCli(central() << "events"
                                            << "--count=6"
                                            << "--journal" << c.file,
                                  c.setUp, [&](QProcess& process, const QByteArray& out) {
                                      waitUntil([&] { return !connected.isEmpty(); });
                                      twoBursts(process, out);
                                  });
        EXPECT_EQ(events.code, 1);
        const QList<QByteArray> printed = events.lines();
        EXPECT_EQ(printed.size(), 6);
        EXPECT_EQ(events.err.count('\n'), 1);
        EXPECT_TRUE(events.err.startsWith("Histórico de eventos indisponível: "))
            << events.err.toStdString();
        EXPECT_TRUE(events.err.contains(QByteArray::number(6 - qsizetype(c.kept)) +
                                        " relatórios não guardados"))
            << events.err.toStdString();
        if (c.kept == 0)
            continue;
        const std::vector<j::Entry> kept = stored(c.file);
        ASSERT_EQ(kept.size(), c.kept);
        for (std::size_t i = 0; i < kept.size(); ++i)
            EXPECT_EQ(printed[qsizetype(i)], printedLine(kept[i]));
    }
}

// A journal that fails and recovers (a full disk freed; here a file size limit raised while
// the run goes on): every printed report is stored in the end, so the run ends as any other,
// exit 0 and nothing on standard error.
TEST_F(CliJournalTest, AJournalThatRecoversFailsNothing)
{
    const QString file = path("recupera.sqlite");
    const auto limited = [](QProcess& process) {
        process.setChildProcessModifier([] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{kRoomForOneBatch, RLIM_INFINITY}; // the new journal, one batch
            setrlimit(RLIMIT_FSIZE, &limit);
        });
    };
    const auto burst = [this](int first) {
        for (int i = first; i < first + 3; ++i)
            sim.sendEventReport(brevast::sim::sampleEventReport(i, sim.clock()));
    };
    std::size_t keptWhileFull = 0;
    QSignalSpy connected(&sim, &brevast::sim::CentralSim::clientConnected);
    const Ran events = runCli(central() << "events"
                                        << "--count=9"
                                        << "--journal" << file,
                              limited, [&](QProcess& process, const QByteArray& out) {
                                  waitUntil([&] { return !connected.isEmpty(); });
                                  burst(0);
                                  waitUntil([&] { return out.count('\n') >= 3; });
                                  pause(500);
                                  burst(3);
                                  waitUntil([&] { return out.count('\n') >= 6; });
                                  pause(500);
                                  keptWhileFull = stored(file).size();
                                  const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
                                  prlimit(pid_t(process.processId()), RLIMIT_FSIZE, &none, nullptr);
                                  burst(6);
                              });
    EXPECT_EQ(keptWhileFull, 3u); // the second batch did fail
    EXPECT_EQ(events.code, 0) << events.err.toStdString();
    EXPECT_TRUE(events.err.isEmpty()) << events.err.toStdString();
    const QList<QByteArray> printed = events.lines();
    ASSERT_EQ(printed.size(), 9);
    const std::vector<j::Entry> kept = stored(file);
    ASSERT_EQ(kept.size(), 9u);
    for (std::size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(printed[qsizetype(i)], printedLine(kept[i]));
}

// Run as the user nobody (uid and gid 65534).
void asNobody(QProcess& process)
{
    process.setChildProcessModifier([] {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(127);
    });
}

// A journal this user may read but not write (root's, in root's folder, read by the user
// nobody): `journal` reads it, and `events --journal` prints every report and ends with exit 1
// and the reason. Nothing is left beside the file.
TEST_F(CliJournalTest, AJournalItMayNotWriteIsReadAndPrintedAround)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "acting as another user (uid 65534) needs root";
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                         QFile::ExeOwner | QFile::ReadOther |
                                                         QFile::ExeOther));
    const QString file = path("alheio.sqlite");
    writeDay(file);
    ASSERT_TRUE(
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    const QStringList before = QDir(folder.path()).entryList(QDir::Files | QDir::Hidden);

    const Ran listing = runCli({"journal", "--journal", file, "--json"}, asNobody);
    EXPECT_EQ(listing.code, 0) << listing.err.toStdString();
    EXPECT_EQ(listing.objects().size(), 5);

    sim.startEvents(20);
    const Ran events = runCli(central() << "events"
                                        << "--count=3"
                                        << "--journal" << file,
                              asNobody);
    sim.stopEvents();
    EXPECT_EQ(events.code, 1);
    EXPECT_EQ(events.lines().size(), 3);
    EXPECT_EQ(events.err.count('\n'), 1);
    EXPECT_TRUE(events.err.startsWith("Histórico de eventos indisponível: o arquivo " +
                                      file.toUtf8() + " é somente leitura"))
        << events.err.toStdString();
    EXPECT_TRUE(events.err.contains("3 relatórios não guardados")) << events.err.toStdString();

    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_EQ(stored(file).size(), 5u);
}

// A central that floods (60,000 reports a second, each its own) and `events --journal` killed
// with SIGKILL in the middle: the journal holds exactly what was printed up to some report,
// in order; what it lacks is a tail, no more than the batch being written and the one
// filling, and never a report printed more than 300 ms before the kill.
TEST_F(CliJournalTest, KilledUnderAFloodItLosesOnlyTheLastBatches)
{
    const QString file = path("enchente.sqlite");
    // The flood's central: a plain socket on 127.0.0.1, so that the test's event loop only
    // reads what the program prints.
    const int server = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(server, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(server, 1), 0);
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::atomic<bool> stop = false;
    std::thread flood([&] {
        const int link = accept(server, nullptr, nullptr);
        if (link < 0)
            return;
        // 600 reports every 10 ms, the serial counting up.
        std::uint32_t sequence = 0;
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            std::string bytes;
            for (int i = 0; i < 600; ++i, ++sequence) {
                std::uint8_t r[20] = {0x00,
                                      0x04,
                                      0x01,
                                      0x0A,
                                      std::uint8_t(sequence >> 16),
                                      std::uint8_t(sequence >> 8),
                                      std::uint8_t(sequence),
                                      0x10,
                                      0x30,
                                      0x00,
                                      0x15,
                                      0x11,
                                      0x17,
                                      0x11,
                                      0x01,
                                      0x01,
                                      0x01,
                                      0xA0,
                                      0x00,
                                      0x00};
                for (int k = 0; k < 19; ++k)
                    r[19] = std::uint8_t(r[19] + r[k]);
                bytes.append(reinterpret_cast<const char*>(r), sizeof r);
            }
            if (send(link, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
                break;
            next += std::chrono::milliseconds(10);
            std::this_thread::sleep_until(next);
        }
        close(link);
    });

    using Clock = std::chrono::steady_clock;
    QList<QByteArray> printed;
    std::vector<Clock::time_point> seen; // when the test read each line: it was printed before
    QByteArray partial;
    Clock::time_point killedAt;
    QProcess process;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, [&] {
        partial += process.readAllStandardOutput();
        const Clock::time_point now = Clock::now();
        qsizetype end;
        while ((end = partial.indexOf('\n')) >= 0) {
            printed << partial.left(end);
            seen.push_back(now);
            partial.remove(0, end + 1);
        }
    });
    QSignalSpy finished(&process, &QProcess::finished);
    process.start(QStringLiteral(BREVAST_CLI_PATH),
                  QStringList{"--host=127.0.0.1",
                              QStringLiteral("--port=%1").arg(ntohs(address.sin_port)), "events",
                              "--journal", file});
    ASSERT_TRUE(waitUntil([&] { return !printed.isEmpty(); }));
    pause(1500);
    killedAt = Clock::now();
    process.kill();
    ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
    stop = true;
    shutdown(server, SHUT_RDWR);
    close(server);
    flood.join();
    // What the pipe still held was printed before the kill too.
    partial += process.readAllStandardOutput();
    for (const QByteArray& line : partial.split('\n'))
        if (!line.isEmpty()) {
            printed << line;
            seen.push_back(Clock::now());
        }

    ASSERT_GT(printed.size(), 5000) << "the flood was too thin to tell anything";
    const std::vector<j::Entry> kept = stored(file);
    ASSERT_LE(kept.size(), std::size_t(printed.size()));
    for (std::size_t i = 0; i < kept.size(); ++i)
        ASSERT_EQ(printedLine(kept[i]), printed[qsizetype(i)]) << i;
    const std::size_t missing = std::size_t(printed.size()) - kept.size();
    EXPECT_LE(missing, 2 * (j::Recorder::kBatchSize + 250)) << printed.size() << " printed";
    std::size_t early = 0; // printed more than 300 ms before the kill
    while (early < seen.size() && seen[early] < killedAt - std::chrono::milliseconds(300))
        ++early;
    EXPECT_GE(kept.size(), early) << printed.size() << " printed";
}

// Without --journal, `journal` reads the window's file in the user's data folder.
TEST_F(CliJournalTest, WithoutAPathTheWindowsJournal)
{
    const QString data = path("dados");
    const auto user = [&](QProcess& process) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), data);
        environment.insert(QStringLiteral("HOME"), path("casa"));
        process.setProcessEnvironment(environment);
    };
    const QString file = data + QStringLiteral("/Brevast/eventos.sqlite");
    const Ran missing = runCli({"journal"}, user);
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains(file.toUtf8())) << missing.err.toStdString();
    EXPECT_FALSE(QFile::exists(file));

    ASSERT_TRUE(QDir().mkpath(data + QStringLiteral("/Brevast")));
    write(file, {entry(local("2026-12-14T16:30:00.000"), "101")});
    const Ran ran = runCli({"journal", "--json"}, user);
    EXPECT_EQ(ran.code, 0) << ran.err.toStdString();
    ASSERT_EQ(ran.objects().size(), 1);
    EXPECT_EQ(ran.objects()[0].value(QStringLiteral("unidade")).toString(), QStringLiteral("101"));
}

} // namespace

int main(int argc, char** argv)
{
    // Three hours behind UTC, no summer time: a time taken for UTC, or UTC for local time,
    // shows. The programs the tests start inherit it.
    setenv("TZ", "BRT3", 1);
    tzset();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
