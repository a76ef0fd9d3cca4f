// The credential memory carried away and back through brevast-cli, against the simulated
// central on 127.0.0.1: backup, diff and restore in this process, and SIGINT during a
// restore through the real program.
#include "backup/backup_file.h"
#include "cli/cli_run.h"
#include "integration.h"
#include "jobs/register.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

// Failures show the texts, not their code units.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using brevast::cli::testing::CliRun;
using brevast::connection::testing::waitUntil;

// A file that cannot be opened yields the text "(none)", so a comparison against it fails with a
// readable value instead of passing for an empty file.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
}

// GoogleTest builds a new fixture for each test, so each one has its own folder and its own
// central, and no records, capacity or faults carry over from one test to the next. Within a test
// they do carry over from one CLI run to the next.
class CliBackupTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running. Port 0 lets the system pick a free
    // port, which cli() then reads from the central. The counts in the tests below rest on the 40
    // records loaded here.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(sim.listen(0));
        sim.fillRecords(40);
    }

    QString path(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    // Appends the central's address to whatever the test passes, so the tests name only the verb
    // and its options. `errIsTerminal` makes the run treat standard error as a terminal, which is
    // what the progress bar depends on.
    CliRun cli(QStringList arguments, bool errIsTerminal = false)
    {
        arguments << QStringLiteral("--host=127.0.0.1")
                  << QStringLiteral("--port=%1").arg(sim.port());
        return brevast::cli::testing::runCli(arguments, errIsTerminal);
    }

    // Skipping empty parts drops the empty string after the final newline, so last() is the last
    // line printed and size() is the number of lines.
    QStringList lines(const CliRun& run) const { return run.out.split(u'\n', Qt::SkipEmptyParts); }

    QTemporaryDir folder;
    brevast::sim::CentralSim sim;
};

TEST_F(CliBackupTest, BackupDeleteRestoreAndTheVerificationIsClean)
{
    // Taken before the backup runs, as the reference for the file's content and, later, for the
    // order of the restore's lines.
    const QStringList before = sim.records();
    const QString file = path("copia.json");
    const CliRun saved = cli({"devices", "backup", "--out", file});
    ASSERT_EQ(saved.code, 0) << saved.err.toStdString();
    EXPECT_EQ(saved.out, QStringLiteral("Cópia salva: 40 dispositivos em %1\n").arg(file));
    const QJsonObject copy = QJsonDocument::fromJson(contents(file)).object();
    QStringList kept;
    for (const QJsonValue& record : copy.value(QStringLiteral("registros")).toArray())
        kept << record.toString();
    // Comparing lists rather than sets also requires the file to keep the records in the order the
    // central holds them.
    EXPECT_EQ(kept, before);
    EXPECT_EQ(copy.value(QStringLiteral("central")).toString(),
              QStringLiteral("127.0.0.1:%1").arg(sim.port()));

    // Two records go, one the backup never saw comes.
    QStringList now = before;
    // The first takeAt shortens the list, so takeAt(20) removes what was before[21]. 38 records
    // stay in common.
    const QString gone1 = now.takeAt(3), gone2 = now.takeAt(20);
    // 78 characters, a full record in hexadecimal text.
    const QString extra = QStringLiteral("1") + QString(77, u'7');
    now << extra;
    ASSERT_TRUE(sim.setRecords(now));

    const CliRun diff = cli({"devices", "diff", "--in", file});
    // A difference is reported through exit code 1, as with the usual diff tools; equal lists give
    // 0.
    EXPECT_EQ(diff.code, 1);
    EXPECT_EQ(lines(diff), (QStringList{"Só no arquivo: " + gone1, "Só no arquivo: " + gone2,
                                        "Só na central: " + extra, "Iguais: 38"}));

    // The file's 40 records are offered in file order, including the 38 the central still holds,
    // which come back as existing rather than as failures.
    const CliRun restored = cli({"--json", "devices", "restore", "--in", file, "--yes"});
    ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
    const QList<QJsonObject> objects = restored.objects();
    ASSERT_EQ(objects.size(), 41); // a line per record, then the summary; nothing missing
    int restoredLines = 0;
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(objects[i].value(QStringLiteral("registro")).toString(), before[i]);
        const QString result = objects[i].value(QStringLiteral("resultado")).toString();
        // True for the two records taken out above. Added to restoredLines as 0 or 1, it confirms
        // that both turned up among the 40 lines.
        const bool back = before[i] == gone1 || before[i] == gone2;
        EXPECT_EQ(result, back ? QStringLiteral("restaurado") : QStringLiteral("existente"));
        restoredLines += back;
    }
    EXPECT_EQ(restoredLines, 2);
    // The whole summary object is compared at the end, so an unexpected key fails the test as much
    // as a wrong count does.
    QJsonObject summary{{"restaurados", 2}, {"existentes", 38}, {"falhas", 0}, {"naoEnviados", 0}};
    // A fingerprint's templates are not in a backup: its ID is to be linked again.
    QJsonArray relink;
    for (const QString& gone : {gone1, gone2}) {
        // A leading 5 marks a fingerprint record. Its ID is the four hexadecimal digits from
        // character 8, shown as four decimal digits: 004D becomes 0077.
        if (gone.startsWith(u'5'))
            relink << QStringLiteral("%1").arg(gone.mid(8, 4).toInt(nullptr, 16), 4, 10,
                                               QChar(u'0'));
    }
    // The key is expected only when there is something to link; an empty array would not compare
    // equal to a missing key.
    if (!relink.isEmpty())
        summary.insert(QStringLiteral("vincularDigitais"), relink);
    EXPECT_EQ(objects[40], summary) << QJsonDocument(objects[40]).toJson().toStdString();

    // The restore adds what was missing and leaves the extra record alone, so the lists still
    // differ: 38 + 2 are equal, one is only in the central, and the exit code stays 1.
    const CliRun same = cli({"devices", "diff", "--in", file});
    EXPECT_EQ(same.code, 1) << "the extra record is still only in the central";
    EXPECT_EQ(lines(same), (QStringList{"Só na central: " + extra, "Iguais: 40"}));
}

TEST_F(CliBackupTest, ARecordTheCentralHoldsOtherwiseIsReportedAfterTheRestore)
{
    const QString file = path("copia.json");
    ASSERT_EQ(cli({"devices", "backup", "--out", file}).code, 0);
    // Same delete key (type and serial), another unit: "já existe", yet not the same record.
    QStringList now = sim.records();
    const QString original = now[7];
    // The unit is the two characters at position 12. Writing 00, or 01 where it is already 00,
    // makes the record differ whatever unit it had, and the rest of the text stays as it was.
    now[7] = original.left(12) + (original.mid(12, 2) == "00" ? "01" : "00") + original.mid(14);
    ASSERT_TRUE(sim.setRecords(now));

    const CliRun restored = cli({"devices", "restore", "--in", file, "--yes"});
    // No registration counts as a failure here: the central answers all 40 with "já existe". Only
    // the list read back afterwards shows that the original record is not there, and that alone
    // turns the exit code to 1.
    EXPECT_EQ(restored.code, 1);
    const QStringList out = lines(restored);
    // Guards the size() - 2 index below, which would be out of range if the run had printed fewer
    // lines.
    ASSERT_GE(out.size(), 2);
    EXPECT_EQ(out[out.size() - 2],
              QStringLiteral("Restaurados: 0; já existentes: 40; falhas: 0; não enviados: 0"));
    EXPECT_EQ(out.last(), "Ausente: " + original);

    // The same mismatch again, but without reading the list back there is nothing to notice it, so
    // the run exits with 0.
    const CliRun unchecked = cli({"devices", "restore", "--in", file, "--yes", "--no-verify"});
    EXPECT_EQ(unchecked.code, 0);
    EXPECT_FALSE(unchecked.out.contains(QStringLiteral("Ausente")));
}

TEST_F(CliBackupTest, AFullMemoryStopsTheRestoreAndRunningItAgainCompletesIt)
{
    const QString file = path("copia.json");
    ASSERT_EQ(cli({"devices", "backup", "--out", file}).code, 0);
    const QStringList all = sim.records();
    // Thirty records are held and the memory takes 35, so the file's first 30 exist, the next five
    // fit and the 36th is refused. The four after it are not tried: 30 + 5 + 1 + 4 = 40.
    ASSERT_TRUE(sim.setRecords(all.mid(0, 30)));
    sim.setCapacity(35);

    const CliRun stopped = cli({"devices", "restore", "--in", file, "--yes"});
    EXPECT_EQ(stopped.code, 1);
    const QStringList out = lines(stopped);
    // 36 lines for the records tried plus the summary. More lines may follow, such as the missing
    // records, so this is a lower bound.
    ASSERT_GE(out.size(), 37);
    EXPECT_EQ(out[35], all[35] + QStringLiteral(": Memória do Tervane cheia!"));
    EXPECT_EQ(out[36],
              QStringLiteral("Restaurados: 5; já existentes: 30; falhas: 1; não enviados: 4"));

    // Room for all 40 again. The second run finds the 30 original records and the five restored by
    // the first, which gives 35 existing and five restored.
    sim.setCapacity(65535);
    const CliRun again = cli({"devices", "restore", "--in", file, "--yes"});
    EXPECT_EQ(again.code, 0) << again.out.toStdString();
    // Searched for rather than taken as the last line, since a line asking for fingerprints to be
    // linked again may come after the summary.
    EXPECT_TRUE(lines(again).contains(
        QStringLiteral("Restaurados: 5; já existentes: 35; falhas: 0; não enviados: 0")));
    // The order matches too, because the missing records were the tail of the list and went back
    // in file order.
    EXPECT_EQ(sim.records(), all);
}

TEST_F(CliBackupTest, ADownloadThatStopsLeavesTheOldFileAsItWas)
{
    const QString file = path("copia.json");
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("a cópia de ontem");
    // Closing writes the text out, so the file on disk is complete before the CLI works on the
    // same path.
    old.close();
    // The central closes after ten frames: the count and nine of the 40 records. The download is
    // thus under way, but far from whole, when the connection goes.
    sim.setFaults(brevast::connection::testing::faultsWith(
        [](brevast::sim::Faults& f) { f.closeAfterFrames = 10; }));

    // With --force the run may replace the existing file, so it is the incomplete download that
    // keeps the old content in place.
    const CliRun stopped = cli({"devices", "backup", "--out", file, "--force"});
    EXPECT_EQ(stopped.code, 1);
    EXPECT_EQ(stopped.err, QStringLiteral("Conexão perdida!\n"));
    EXPECT_EQ(contents(file), QByteArray("a cópia de ontem"));
    // Hidden files are listed too, so a leftover temporary file beside the backup would raise the
    // count above one.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(CliBackupTest, TheProgressBarIsForATerminalOnlyAndIsErasedBeforeAnyLine)
{
    const CliRun shown = cli({"devices", "list"}, true);
    ASSERT_EQ(shown.code, 0);
    EXPECT_TRUE(shown.err.contains(QStringLiteral("] 40 de 40"))) << shown.err.toStdString();
    // The carriage return goes back to the start of the line and the escape sequence clears to its
    // end, so whatever is written next does not share a line with remains of the bar.
    EXPECT_TRUE(shown.err.endsWith(QStringLiteral("\r\x1b[K"))) << "erased at the end";
    EXPECT_FALSE(shown.out.contains(u'\r'));

    // Either option suppresses the bar even though standard error is a terminal.
    for (const char* option : {"--json", "--trace"}) {
        SCOPED_TRACE(option);
        const CliRun plain = cli({option, "devices", "list"}, true);
        EXPECT_FALSE(plain.err.contains(QStringLiteral(" de 40"))) << plain.err.toStdString();
    }
    EXPECT_TRUE(cli({"devices", "list"}, false).err.isEmpty());
}

// SIGINT while a record is in flight: nothing more is sent, the record counts by its answer
// (which comes within its deadline, a second after the signal), and the list is read again
// over the live link; a second SIGINT ends that reading at once, with exit 1.
TEST_F(CliBackupTest, SigintDuringARestoreCountsTheRecordInFlightByItsAnswerAndChecks)
{
    const QString file = path("copia.json");
    ASSERT_EQ(cli({"devices", "backup", "--out", file}).code, 0);
    const QStringList records = sim.records();
    for (const bool secondSignal : {false, true}) {
        SCOPED_TRACE(secondSignal ? "a second SIGINT during the check" : "one SIGINT");
        // Each round starts with an empty central and without the faults left by the round before,
        // so the first three registrations are new records both times.
        ASSERT_TRUE(sim.setRecords({}));
        sim.setFaults({});
        // The third record's answer is held back a second; what follows it is not.
        int registrations = 0;
        bool countAsked = false;
        // The lambda holds references to variables of this round while the central outlives it,
        // which is why the connection is dropped by hand after the program ends.
        const QMetaObject::Connection watch = QObject::connect(
            &sim, &brevast::sim::CentralSim::requestReceived, &sim, [&](const QByteArray& request) {
                // A request may be its one start byte.
                const int command = request.size() > 1 ? quint8(request[1]) : -1;
                if (command == 0x07)
                    countAsked = true;
                // The test order matters: the counter moves only for registrations. Requests
                // beyond the third leave the faults alone but are still counted, so a fourth would
                // show in the check on registrations below.
                if (command != 0x43 || ++registrations > 3)
                    return;
                brevast::sim::Faults faults;
                // Faults set while a request is being handled apply from the next one on. Setting
                // the delay at the second registration therefore holds back the third answer, and
                // setting 0 at the third frees what follows.
                faults.delayMs = registrations == 2 ? 1000 : 0;
                // With the count left unanswered, the check is still waiting when the second
                // signal arrives.
                if (registrations == 3 && secondSignal)
                    faults.silentCommands = {0x07};
                sim.setFaults(faults);
            });
        QProcess process;
        QSignalSpy finished(&process, &QProcess::finished);
        process.start(QStringLiteral(BREVAST_CLI_PATH),
                      {"--host", "127.0.0.1", "--port", QString::number(sim.port()), "devices",
                       "restore", "--in", file, "--yes"});
        // The third request has arrived and its answer is held for a second, so the signal finds
        // that record in flight.
        ASSERT_TRUE(waitUntil([&] { return registrations == 3; }));
        ::kill(pid_t(process.processId()), SIGINT);
        if (secondSignal) {
            // Waiting for the count request places the second signal inside the check; sent
            // earlier, it could land while the third record is still unanswered.
            ASSERT_TRUE(waitUntil([&] { return countAsked; }));
            ::kill(pid_t(process.processId()), SIGINT);
        }
        ASSERT_TRUE(waitUntil([&] { return !finished.isEmpty(); }));
        QObject::disconnect(watch);

        // The program handles the signal and exits by itself; being killed by it would give
        // CrashExit.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 1);
        // No fourth registration went out after the signal, and the one in flight was stored by
        // the central.
        EXPECT_EQ(registrations, 3);
        EXPECT_EQ(sim.recordCount(), 3);
        QStringList expected;
        for (int i = 0; i < 3; ++i)
            expected << records[i] + QStringLiteral(": Dispositivo cadastrado com sucesso!");
        expected << QStringLiteral("Restaurados: 3; já existentes: 0; falhas: 0; "
                                   "não enviados: 37");
        // A completed check names each of the 37 records not sent. When the second signal cuts it
        // short, the output ends with the summary.
        if (!secondSignal) {
            for (int i = 3; i < 40; ++i)
                expected << QStringLiteral("Ausente: ") + records[i];
        }
        EXPECT_EQ(
            QString::fromUtf8(process.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts),
            expected);
        // Ended by the signal, not by the count's deadline.
        EXPECT_EQ(process.readAllStandardError(), QByteArray());
    }
}

// A central that sends every answer twice. A copy in the same read as its original is left
// out, so everything works as ever. A copy that comes after the next request was sent
// passes for that request's answer: the list read then holds a record twice, so a backup
// saves nothing, a diff compares nothing, and a restore's check names what is missing.
TEST_F(CliBackupTest, ACentralThatRepeatsItsAnswers)
{
    using Repeat = brevast::sim::Faults::Repeat;
    const QString file = path("copia.json");
    ASSERT_EQ(cli({"devices", "backup", "--out", file}).code, 0);
    const QStringList all = sim.records();
    // Two records the central lost, and one it refuses (0xFE: a type it does not know).
    const QString refused = QStringLiteral("9") + QString(77, u'1');
    const QString toRestore = path("restaurar.json");
    // Written through the library rather than the CLI because `refused` is not a record the
    // central holds. An empty optional means the file was saved.
    ASSERT_EQ(brevast::backup::saveBackup(toRestore, {QStringLiteral("127.0.0.1:9000"),
                                                      QDateTime::currentDateTime(),
                                                      {all[3].toStdString(), refused.toStdString(),
                                                       all[20].toStdString()}}),
              std::nullopt);
    QStringList held = all;
    // The higher index goes first, so that 3 and 20 both still refer to positions in `all`.
    held.removeAt(20);
    held.removeAt(3);

    for (const Repeat repeat : {Repeat::SameRead, Repeat::AfterNextRequest}) {
        const bool sameRead = repeat == Repeat::SameRead;
        SCOPED_TRACE(sameRead ? "copies in the same read" : "copies after the next request");
        // The previous round left the central without two records and then restored into it, so
        // the full list is put back for the backup and the diff.
        ASSERT_TRUE(sim.setRecords(all));
        sim.setFaults(brevast::connection::testing::faultsWith(
            [&](brevast::sim::Faults& f) { f.repeatAnswers = repeat; }));

        // A separate name per round, so the check that no file was saved in the second round
        // cannot meet the file from the first.
        const QString again = path(sameRead ? "de-novo-1.json" : "de-novo-2.json");
        const CliRun saved = cli({"devices", "backup", "--out", again});
        const CliRun diff = cli({"devices", "diff", "--in", file});
        // Only the restore needs the two records gone; the backup and the diff above ran against
        // the full list.
        ASSERT_TRUE(sim.setRecords(held));
        const CliRun restored = cli({"devices", "restore", "--in", toRestore, "--yes"});

        // The code is 1 in both rounds, since the refused record is missing from the central
        // either way.
        EXPECT_EQ(restored.code, 1);
        EXPECT_TRUE(lines(restored).contains("Ausente: " + refused)) << restored.out.toStdString();
        if (sameRead) {
            EXPECT_EQ(saved.code, 0) << saved.err.toStdString();
            const brevast::backup::Checked copy = brevast::backup::readBackup(again);
            // Stops the test before the empty optional would be dereferenced below.
            ASSERT_TRUE(copy.backup);
            EXPECT_EQ(copy.backup->records, brevast::backup::readBackup(file).backup->records);
            EXPECT_EQ(diff.code, 0);
            EXPECT_EQ(lines(diff), QStringList{"Iguais: 40"});
            // The central refuses the middle record, yet the restore goes on to the third, unlike
            // with a full memory. Of the two restored, all[3] is a fingerprint and is named for
            // linking; fingerprintId must return a value for it, as the result is dereferenced.
            EXPECT_EQ(lines(restored),
                      (QStringList{all[3] + ": Dispositivo cadastrado com sucesso!",
                                   refused + ": Frame de cadastro inválido!",
                                   all[20] + ": Dispositivo cadastrado com sucesso!",
                                   "Restaurados: 2; já existentes: 0; falhas: 1; não enviados: 0",
                                   "Vincular digitais novamente: " +
                                       QString::fromStdString(
                                           *brevast::jobs::fingerprintId(all[3].toStdString())),
                                   "Ausente: " + refused}));
            EXPECT_TRUE(restored.err.isEmpty());
        } else {
            // The same complaint about the first record ends all three verbs; only the words
            // before it differ.
            const QString notSame = QStringLiteral("a lista lida não confere: o registro %1 veio "
                                                   "repetido.")
                                        .arg(all[0]);
            EXPECT_EQ(saved.code, 1);
            EXPECT_EQ(saved.err, "Cópia de segurança não salva: " + notSame + "\n");
            EXPECT_FALSE(QFile::exists(again));
            EXPECT_EQ(diff.code, 1);
            EXPECT_EQ(diff.err, "Comparação não feita: " + notSame + "\n");
            EXPECT_TRUE(diff.out.isEmpty());
            EXPECT_EQ(restored.err, "Verificação não concluída: " + notSame + "\n");
        }
    }
}

} // namespace
