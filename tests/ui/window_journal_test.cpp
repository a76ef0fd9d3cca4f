// The window's event journal as the program is put together: where it lives, what it keeps
// and when, and the files it must leave alone.
#include "journal/journal.h"
#include "sim_frames.h"
#include "ui/event_history.h"
#include "window_support.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gmock/gmock.h>
#include <sqlite3.h>
#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace brevast::uitest {
namespace {

using Choice = app::Composition::JournalChoice;
using ::testing::IsEmpty;

const QString kUnavailable = QStringLiteral("Histórico de eventos indisponível: ");
const QDateTime kReportTime(QDate(2017, 11, 15), QTime(10, 30, 0));

app::Composition::Options journal(Choice choice, const QString& file = {}, bool demo = false)
{
    app::Composition::Options o = options(demo);
    o.journal = choice;
    o.journalFile = file;
    return o;
}

// Every report the journal at `path` holds, oldest first.
std::vector<journal::Entry> stored(const QString& path)
{
    journal::Journal::Opened opened = journal::Journal::openForReading(path.toStdString());
    if (!opened.journal)
        return {};
    return opened.journal->query({}, journal::Journal::Order::OldestFirst, 1000000);
}

// What "Eventos" shows in edFrame for a report.
QString frameText(const QByteArray& report)
{
    return QString::fromLatin1(report.mid(2, 1).toHex().toUpper() + " " +
                               report.mid(3, 16).toHex().toUpper());
}

QStringList unavailableBoxes(Program& program)
{
    return program.boxes().texts().filter(kUnavailable);
}

bool historyItemEnabled(Program& program)
{
    return program.shell().findChild<QAction*>(QStringLiteral("miHistorico"))->isEnabled();
}

class WindowJournal : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QStandardPaths::isTestModeEnabled());
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(central.listen(0));
        ASSERT_FALSE(QFile::exists(journal::defaultJournalPath()));
    }

    // The default file in a test folder of this process's own, never the user's.
    OwnFolders own;
    QTemporaryDir folder;
    sim::CentralSim central;
};

// Connected to the simulated central: each report shown is kept with its central, and what
// still waits is stored as the link drops, before anything else is shown.
TEST_F(WindowJournal, KeepsWhatItShowsAndStoresItWhenTheLinkDrops)
{
    const QString path = folder.filePath(QStringLiteral("eventos.sqlite"));
    Program program(journal(Choice::File, path));
    ASSERT_NE(program.composition().journalFeed(), nullptr);
    EXPECT_TRUE(historyItemEnabled(program));
    ASSERT_TRUE(program.connectTo(central.port()));
    const std::string address = "127.0.0.1:" + std::to_string(central.port());

    std::size_t waitingAtTheDrop = 99;
    std::size_t storedAtTheDrop = 99;
    QObject::connect(&program.window(), &ui::Tfprincipal::connectionShown, &program.window(),
                     [&](bool connected) {
                         if (connected)
                             return;
                         waitingAtTheDrop = program.composition().journalFeed()->waiting();
                         storedAtTheDrop = stored(path).size();
                     });
    QByteArray reports;
    for (int i = 0; i < 3; ++i)
        reports += sim::sampleEventReport(i, kReportTime);
    central.sendFrame(reports);
    const QString lastFrame = frameText(reports.mid(40));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.text("edFrame") == lastFrame; }, kWaitMs));
    central.close();
    ASSERT_TRUE(program.waitBox(QStringLiteral("Conexão perdida!")));
    EXPECT_EQ(waitingAtTheDrop, 0u);
    EXPECT_EQ(storedAtTheDrop, 3u);

    const std::vector<journal::Entry> entries = stored(path);
    ASSERT_EQ(entries.size(), 3u);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 3; ++i) {
        const journal::Entry& e = entries[std::size_t(i)];
        EXPECT_EQ(e.central, address) << i;
        const QByteArray bytes = reports.mid(i * 20, 20);
        EXPECT_EQ(e.frame, protocol::Bytes(bytes.begin(), bytes.end())) << i;
        EXPECT_LE(e.receivedUtcMs, now) << i;
        EXPECT_GT(e.receivedUtcMs, now - 60000) << i;
    }
    const protocol::EventTexts& last = entries.back().texts;
    EXPECT_EQ(QString::fromStdString(last.frame), lastFrame);
    EXPECT_EQ(QString::fromStdString(last.tipo), program.text("lbTipo"));
    EXPECT_EQ(QString::fromStdString(last.serial), program.text("lbSerial"));
    EXPECT_EQ(QString::fromStdString(last.bat), program.text("lbBat"));
    EXPECT_THAT(unavailableBoxes(program), IsEmpty());
    EXPECT_FALSE(QFile::exists(journal::defaultJournalPath()));
}

// --no-journal keeps nothing anywhere; the history has nothing to open.
TEST_F(WindowJournal, NoJournalKeepsNone)
{
    Program program(journal(Choice::None));
    EXPECT_EQ(program.composition().journalFeed(), nullptr);
    EXPECT_EQ(program.composition().journalPath(), QString());
    EXPECT_FALSE(historyItemEnabled(program));
    EXPECT_EQ(program.shell().openHistory(), nullptr);
    ASSERT_TRUE(program.connectTo(central.port()));
    central.sendEventReport(sim::sampleEventReport(0, kReportTime));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.text("edFrame").isEmpty(); }, kWaitMs));
    program.click("btConectar");
    EXPECT_FALSE(QFile::exists(journal::defaultJournalPath()));
    EXPECT_THAT(program.boxes().texts(), IsEmpty());
}

// By default the journal is the application data folder's; in demo mode a temporary file,
// so the simulated central's reports never reach it, and the file goes with the program.
TEST_F(WindowJournal, DefaultFileAndDemoMode)
{
    const QString defaultPath = journal::defaultJournalPath();
    EXPECT_EQ(defaultPath, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) +
                               QStringLiteral("/eventos.sqlite"));
    // Test mode: ~/.qttest/ on Linux, qttest\ in the application data folder on Windows.
    EXPECT_TRUE(defaultPath.contains(QStringLiteral("qttest/"))) << defaultPath.toStdString();
    {
        Program program(journal(Choice::Default));
        EXPECT_EQ(program.composition().journalPath(), defaultPath);
        EXPECT_TRUE(QFile::exists(defaultPath));
    }
    const QByteArray before = [&] {
        QFile file(defaultPath);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    ASSERT_FALSE(before.isEmpty());

    QString demoPath;
    {
        Program program(journal(Choice::Default, {}, true));
        demoPath = program.composition().journalPath();
        ASSERT_FALSE(demoPath.isEmpty());
        EXPECT_NE(demoPath, defaultPath);
        ASSERT_TRUE(program.connectTo(program.central()->port()));
        program.central()->sendEventReport(sim::sampleEventReport(0, kReportTime));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !program.text("edFrame").isEmpty(); }, kWaitMs));
        program.click("btConectar");
        EXPECT_EQ(stored(demoPath).size(), 1u);
        EXPECT_TRUE(stored(defaultPath).empty());
        EXPECT_THAT(program.boxes().texts(), IsEmpty());
    }
    EXPECT_FALSE(QFile::exists(demoPath));
    QFile file(defaultPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
}

// A file that is not a journal, or a path that cannot be written: said once, the file left
// as it was, and the reports still shown.
TEST_F(WindowJournal, AFileItCannotUseIsLeftAloneAndSaidOnce)
{
    const QString foreign = folder.filePath(QStringLiteral("notas.txt"));
    const QByteArray notes = "Não é um histórico.\n";
    {
        QFile file(foreign);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(notes);
    }
    const struct {
        const char* name;
        QString path;
    } cases[] = {
        {"a file of somebody else's", foreign},
        {"a path under a regular file", foreign + QStringLiteral("/eventos.sqlite")},
    };
    for (const auto& c : cases) {
        Program program(journal(Choice::File, c.path));
        EXPECT_EQ(program.composition().journalFeed(), nullptr) << c.name;
        EXPECT_FALSE(historyItemEnabled(program)) << c.name;
        ASSERT_EQ(unavailableBoxes(program).size(), 1) << c.name;
        EXPECT_GT(unavailableBoxes(program).front().size(), kUnavailable.size()) << c.name;
        program.closeBoxes();

        ASSERT_TRUE(program.connectTo(central.port())) << c.name;
        for (int i = 0; i < 2; ++i)
            central.sendEventReport(sim::sampleEventReport(i, kReportTime));
        const QString lastFrame = frameText(sim::sampleEventReport(1, kReportTime));
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.text("edFrame") == lastFrame; }, kWaitMs))
            << c.name;
        program.click("btConectar");
        EXPECT_THAT(program.boxes().texts(), IsEmpty()) << c.name;

        QFile file(foreign);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), notes) << c.name;
        EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList{"notas.txt"}) << c.name;
    }
}

// Writing that starts failing (another program holds the journal's write lock past the
// busy timeout): said once, the reports shown, and stored once the journal takes them.
TEST_F(WindowJournal, WritingThatFailsIsSaidOnceAndRetried)
{
    const QString path = folder.filePath(QStringLiteral("eventos.sqlite"));
    Program program(journal(Choice::File, path));
    ASSERT_NE(program.composition().journalFeed(), nullptr);
    ASSERT_TRUE(program.connectTo(central.port()));

    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.toUtf8().constData(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    central.sendEventReport(sim::sampleEventReport(0, kReportTime));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !unavailableBoxes(program).isEmpty(); }, kWaitMs));
    const QByteArray second = sim::sampleEventReport(1, kReportTime);
    central.sendEventReport(second);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return program.text("edFrame") == frameText(second); }, kWaitMs));
    EXPECT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);

    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(path).size() == 2; }, kWaitMs));
    EXPECT_EQ(unavailableBoxes(program).size(), 1);
    EXPECT_EQ(program.composition().journalFeed()->dropped(), 0u);
}

// A full disk is made with a file size limit, which Windows has not.
#ifndef _WIN32

// While it lives, files of this process cannot grow past `bytes` (SIGXFSZ ignored, so that
// the write fails instead of ending the process): a full disk for the journal.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_before);
        m_signal = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_before.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { lift(); }
    void lift()
    {
        setrlimit(RLIMIT_FSIZE, &m_before);
        std::signal(SIGXFSZ, m_signal);
    }

private:
    rlimit m_before{};
    void (*m_signal)(int) = nullptr;
};

// A journal that cannot be written for long: the reports beyond the bound are dropped, and
// the status bar says how many for as long as the window is open, since they are lost.
TEST_F(WindowJournal, ReportsDroppedWhileTheJournalFailsAreCounted)
{
    const QString path = folder.filePath(QStringLiteral("eventos.sqlite"));
    app::Composition::Options o = journal(Choice::File, path);
    o.journalWaiting = 10;
    Program program(o);
    ASSERT_TRUE(program.connectTo(central.port()));
    central.sendEventReport(sim::sampleEventReport(0, kReportTime));
    ASSERT_TRUE(QTest::qWaitFor([&] { return stored(path).size() == 1; }, kWaitMs));
    EXPECT_EQ(program.shell().journalNotice(), QString());

    FileSizeLimit full(rlim_t(QFileInfo(path + QStringLiteral("-wal")).size()));
    QByteArray reports;
    for (int i = 1; i <= 15; ++i)
        reports += sim::sampleEventReport(i, kReportTime);
    central.sendFrame(reports);
    const QString dropped = QStringLiteral("Histórico de eventos: 5 relatórios não guardados");
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return program.shell().journalNotice() == dropped; }, kWaitMs))
        << program.shell().journalNotice().toStdString();
    EXPECT_EQ(program.text("edFrame"), frameText(reports.right(20)));
    EXPECT_EQ(unavailableBoxes(program).size(), 1);

    full.lift();
    program.click("btConectar");
    EXPECT_EQ(stored(path).size(), 11u);
    EXPECT_EQ(program.shell().journalNotice(), dropped);
}

#endif

} // namespace
} // namespace brevast::uitest
