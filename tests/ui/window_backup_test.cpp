// The device memory carried away and back from the window, against the simulated central in
// the same process on 127.0.0.1: the backup, the restore with its question, its progress
// dialog and its one summary box, the CSV export, the list's context menu and the download's
// progress in the status bar. The file dialogs are left out: the menu items hand the chosen
// path to the methods called here.
#include "backup/backup_file.h"
#include "jobs/register.h"
#include "ui/device_memory.h"
#include "window_support.h"

#include <QAction>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <functional>
#include <gmock/gmock.h>

namespace brevast::uitest {
namespace {

using ::testing::UnorderedElementsAreArray;

std::vector<std::string> strings(const QStringList& texts)
{
    std::vector<std::string> out;
    for (const QString& text : texts)
        out.push_back(text.toStdString());
    return out;
}

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class WindowBackup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(central.listen(0));
        // Every box put on screen, however briefly.
        QObject::connect(&program.boxes(), &ui::MessageBoxes::shown, &program.window(),
                         [this](const QString& text) { shown << text; });
        QObject::connect(&central, &sim::CentralSim::requestReceived, &central,
                         [this](const QByteArray& request) {
                             if (request.size() > 2 && quint8(request[1]) == 0x43 &&
                                 request[2] == 0)
                                 ++registrations;
                         });
    }

    ui::DeviceMemory& memory() { return program.shell().deviceMemory(); }
    QString file(const char* name) { return folder.filePath(QString::fromLatin1(name)); }

    // A backup of `records` written as the program writes one.
    QString backupOf(const std::vector<std::string>& records)
    {
        const QString path = file("copia.json");
        backup::Backup copy{QStringLiteral("127.0.0.1:9000"), QDateTime::currentDateTime(),
                            records};
        EXPECT_EQ(backup::saveBackup(path, copy), std::nullopt);
        return path;
    }

    // The text of the first box, on screen or waiting, that starts with `start`.
    QString waitBoxStarting(const QString& start)
    {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& text : program.boxes().texts())
                    if (text.startsWith(start))
                        found = text;
                return !found.isEmpty();
            },
            kWaitMs);
        return found;
    }

    bool itemEnabled(const char* name)
    {
        return program.shell().findChild<QAction*>(QString::fromLatin1(name))->isEnabled();
    }

    OwnFolders own;
    QTemporaryDir folder;
    sim::CentralSim central;
    Program program;
    QStringList shown;
    int registrations = 0;
};

// A backup reads the list again, however old the one on screen, with no box but its own;
// a download that stops leaves the file that was there as it was.
TEST_F(WindowBackup, SaveReadsTheListAgainAndWritesOnlyAWholeOne)
{
    central.fillRecords(40);
    EXPECT_TRUE(itemEnabled("miExportarCsv"));
    EXPECT_FALSE(itemEnabled("miSalvarCopia"));
    EXPECT_FALSE(itemEnabled("miRestaurarCopia"));
    ASSERT_TRUE(program.connectTo(central.port()));
    EXPECT_TRUE(itemEnabled("miSalvarCopia"));
    EXPECT_TRUE(itemEnabled("miRestaurarCopia"));

    const QString path = file("dispositivos.json");
    memory().saveBackup(path);
    EXPECT_FALSE(itemEnabled("miSalvarCopia"));
    const QString saved =
        QStringLiteral("Cópia salva: 40 dispositivos em ") + QDir::toNativeSeparators(path);
    ASSERT_TRUE(program.waitBox(saved));
    EXPECT_EQ(shown, QStringList{saved});
    EXPECT_TRUE(itemEnabled("miSalvarCopia"));
    const backup::Checked checked = backup::readBackup(path);
    ASSERT_TRUE(checked.backup) << checked.problem.toStdString();
    EXPECT_EQ(checked.backup->records, strings(central.records()));
    EXPECT_EQ(checked.backup->central, QStringLiteral("127.0.0.1:%1").arg(central.port()));
    EXPECT_LE(checked.backup->readAt.secsTo(QDateTime::currentDateTime()), 60);
    program.closeBoxes();
    shown.clear();

    const QByteArray before = contents(path);
    sim::Faults faults;
    faults.closeAfterFrames = 10;
    central.setFaults(faults);
    memory().saveBackup(path);
    const QString notSaved = waitBoxStarting(QStringLiteral("Cópia de segurança não salva: "));
    EXPECT_FALSE(notSaved.isEmpty());
    EXPECT_EQ(shown.first(), q(connection::kConnectionLost));
    EXPECT_EQ(contents(path), before);
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{"dispositivos.json"});
    EXPECT_FALSE(memory().isWorking());
    program.closeBoxes();

    // "Desconectar" during the reading abandons it: nothing written, nothing more said.
    central.setFaults({});
    ASSERT_TRUE(program.connectTo(central.port()));
    shown.clear();
    memory().saveBackup(file("outra.json"));
    ASSERT_TRUE(memory().isWorking());
    program.click("btConectar");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !memory().isWorking(); }, kWaitMs));
    EXPECT_FALSE(QFile::exists(file("outra.json")));
    EXPECT_THAT(shown, ::testing::IsEmpty());
}

// The question with the count, "Não" sending nothing; then "Sim": a window-modal dialog,
// every record sent without a box each, the list read again, and one summary box.
TEST_F(WindowBackup, RestoreAsksRestoresVerifiesAndSumsUpInOneBox)
{
    central.fillRecords(30);
    const std::vector<std::string> records = strings(central.records());
    const QString path = backupOf(records);
    // Some deleted, three fingerprint records among them (the simulated memory's types go
    // round 1, 2, 3, 5, 6, 7: rows 3, 9 and 21).
    QStringList left = central.records();
    for (int row : {23, 22, 21, 20, 9, 4, 3})
        left.removeAt(row);
    ASSERT_TRUE(central.setRecords(left));
    ASSERT_TRUE(program.connectTo(central.port()));

    for (const bool yes : {false, true}) {
        memory().restoreBackup(path);
        QMessageBox* question = program.boxes().current();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->text(), QStringLiteral("Restaurar 30 dispositivos na central?"));
        EXPECT_EQ(question->windowTitle(), QStringLiteral("Restaurar cópia de segurança"));
        EXPECT_EQ(question->icon(), QMessageBox::Question);
        EXPECT_EQ(registrations, 0);
        program.boxes().close(yes ? QMessageBox::Yes : QMessageBox::No);
        if (!yes) {
            EXPECT_FALSE(memory().isWorking());
            EXPECT_EQ(memory().progressDialog(), nullptr);
        }
    }
    QProgressDialog* dialog = memory().progressDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->findChild<QPushButton*>()->text(), QStringLiteral("Cancelar"));

    const QString summary = waitBoxStarting(QStringLiteral("Restaurados: "));
    EXPECT_EQ(summary, QStringLiteral("Restaurados: 7; já existentes: 23; falhas: 0; não "
                                      "enviados: 0\n\n"
                                      "Verificação: os 30 registros do arquivo estão na "
                                      "central.\n\n"
                                      "Vincular digitais novamente: %1, %2, %3")
                           .arg(QString::fromStdString(*jobs::fingerprintId(records[3])),
                                QString::fromStdString(*jobs::fingerprintId(records[9])),
                                QString::fromStdString(*jobs::fingerprintId(records[21]))));
    EXPECT_EQ(registrations, 30);
    EXPECT_EQ(shown.size(), 3) << shown.join(u'|').toStdString(); // two questions, one summary
    EXPECT_THAT(strings(central.records()), UnorderedElementsAreArray(records));
    EXPECT_TRUE(QTest::qWaitFor([&] { return memory().progressDialog() == nullptr; }, kWaitMs));
    EXPECT_FALSE(memory().isWorking());
}

// "Cancelar" (or Escape, or closing the dialog) sends nothing more and counts the record in flight
// by its answer, the dialog up until it comes; the verification names what the central lacks, the
// first twenty and how many more.
TEST_F(WindowBackup, CancelWaitsForTheAnswerInFlight)
{
    central.fillRecords(30);
    const std::vector<std::string> records = strings(central.records());
    const QString path = backupOf(records);
    ASSERT_TRUE(program.connectTo(central.port()));
    QStringList expected{
        QStringLiteral("Restaurados: 3; já existentes: 0; falhas: 0; não enviados: 27"),
        QStringLiteral("Restauração cancelada."), QString(),
        QStringLiteral("Registros do arquivo ausentes ou diferentes na central (27):")};
    for (std::size_t i = 3; i < 23; ++i)
        expected << QString::fromStdString(records[i]);
    expected << QStringLiteral("e mais 7");

    const struct {
        const char* how;
        std::function<void(QProgressDialog&)> cancel;
    } cases[] = {
        {"Cancelar",
         [](QProgressDialog& dialog) {
             dialog.findChild<QPushButton*>()->click();
         }},
        {"Escape",
         [](QProgressDialog& dialog) {
             QTest::keyClick(&dialog, Qt::Key_Escape);
         }},
        {"the title bar's close",
         [](QProgressDialog& dialog) {
             dialog.close();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        ASSERT_TRUE(central.setRecords({}));
        registrations = 0;
        shown.clear();
        bool waitedInFlight = false;
        const QMetaObject::Connection cancelAtThird =
            QObject::connect(&central, &sim::CentralSim::requestReceived, &central, [&] {
                QProgressDialog* dialog = memory().progressDialog();
                if (registrations != 3 || !dialog)
                    return;
                c.cancel(*dialog);
                waitedInFlight =
                    dialog->isVisible() && !dialog->findChild<QPushButton*>()->isEnabled();
            });
        memory().restoreBackup(path);
        program.boxes().close(QMessageBox::Yes);

        const QString summary = waitBoxStarting(QStringLiteral("Restaurados: "));
        QObject::disconnect(cancelAtThird);
        EXPECT_TRUE(waitedInFlight);
        EXPECT_EQ(registrations, 3);
        EXPECT_EQ(summary, expected.join(u'\n'));
        EXPECT_EQ(shown.size(), 2) << shown.join(u'|').toStdString();
        program.closeBoxes();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !memory().isWorking(); }, kWaitMs));
    }
}

// A restore that stops says why; the list is read again only while the link is up.
TEST_F(WindowBackup, AStoppedRestoreSaysWhyAndVerifiesOnlyOverALiveLink)
{
    central.fillRecords(10);
    const std::vector<std::string> records = strings(central.records());
    const QString path = backupOf(records);
    QStringList missing;
    for (std::size_t i = 2; i < 10; ++i)
        missing << QString::fromStdString(records[i]);
    const struct {
        const char* why;
        std::function<void()> arrange;
        QStringList boxes;
        QString summary;
    } cases[] = {
        {"memory full",
         [&] { central.setCapacity(2); },
         {QStringLiteral("Restaurar 10 dispositivos na central?")},
         QStringLiteral("Restaurados: 2; já existentes: 0; falhas: 1; não enviados: 7\n"
                        "Restauração interrompida: Memória do Tervane cheia!\n\n"
                        "Registros do arquivo ausentes ou diferentes na central (8):\n") +
             missing.join(u'\n')},
        {"lost link",
         [&] {
             sim::Faults faults;
             faults.closeAfterFrames = 2;
             central.setFaults(faults);
         },
         {QStringLiteral("Restaurar 10 dispositivos na central?"), q(connection::kConnectionLost)},
         QStringLiteral("Restaurados: 2; já existentes: 0; falhas: 1; não enviados: 7\n"
                        "Restauração interrompida: Conexão perdida!\n\n"
                        "Verificação não feita: sem conexão com a central.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_TRUE(central.setRecords({}));
        central.setCapacity(65535);
        central.setFaults({});
        ASSERT_TRUE(program.connectTo(central.port()));
        shown.clear();
        c.arrange();
        memory().restoreBackup(path);
        program.boxes().close(QMessageBox::Yes);

        const QString summary = waitBoxStarting(QStringLiteral("Restaurados: "));
        EXPECT_EQ(summary, c.summary);
        program.closeBoxes();
        EXPECT_EQ(shown, c.boxes + QStringList{summary});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !memory().isWorking(); }, kWaitMs));
        if (program.session().isConnected())
            program.click("btConectar");
    }
}

// A file that fails the check is refused as a whole with one box: nothing is asked or sent.
TEST_F(WindowBackup, ABadFileIsRefusedWithOneBoxAndNothingSent)
{
    central.fillRecords(3);
    const QStringList records = central.records();
    ASSERT_TRUE(program.connectTo(central.port()));
    const struct {
        const char* name;
        QByteArray bytes;
        const char* names; // what the reason must name
    } cases[] = {
        {"not JSON", "registros: nenhum", "JSON"},
        {"a bad second record",
         QStringLiteral("{\"formato\": \"brevast-dispositivos\", \"versao\": 1, \"quantidade\": "
                        "2, \"registros\": [\"%1\", \"%2\"]}")
             .arg(records[0], records[1].left(76) + QStringLiteral("<b>"))
             .toUtf8(),
         "registro 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = file("ruim.json");
        QFile bad(path);
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly | QIODevice::Truncate));
        bad.write(c.bytes);
        bad.close();
        shown.clear();

        memory().restoreBackup(path);
        const QString problem = backup::parseBackup(c.bytes).problem;
        EXPECT_THAT(problem.toStdString(), ::testing::HasSubstr(c.names));
        EXPECT_EQ(shown, QStringList{QStringLiteral("Cópia de segurança recusada: ") + problem});
        EXPECT_EQ(program.boxes().current()->textFormat(), Qt::PlainText);
        program.closeBoxes();
        EXPECT_FALSE(memory().isWorking());
    }
    EXPECT_EQ(registrations, 0);
    EXPECT_EQ(central.records(), records);
}

// A central that sends every answer twice. Copies in the same read as their originals are
// left out: the backup holds the central's list and the restore's check passes. Copies that
// come after the next request pass for its answer: the list read holds a record twice, so
// no backup is saved and the restore's check says it could not tell what the central holds.
TEST_F(WindowBackup, ACentralThatRepeatsItsAnswers)
{
    using Repeat = sim::Faults::Repeat;
    central.fillRecords(20);
    const std::vector<std::string> records = strings(central.records());
    const QStringList all = central.records();
    const QString restorePath = backupOf(records);
    ASSERT_TRUE(program.connectTo(central.port()));
    for (const Repeat repeat : {Repeat::SameRead, Repeat::AfterNextRequest}) {
        const bool sameRead = repeat == Repeat::SameRead;
        SCOPED_TRACE(sameRead ? "copies in the same read" : "copies after the next request");
        ASSERT_TRUE(central.setRecords(all));
        sim::Faults faults;
        faults.repeatAnswers = repeat;
        central.setFaults(faults);
        shown.clear();

        const QString path = file(sameRead ? "inteira.json" : "repetida.json");
        memory().saveBackup(path);
        const QString saved = waitBoxStarting(QStringLiteral("Cópia "));
        if (sameRead) {
            EXPECT_EQ(saved, QStringLiteral("Cópia salva: 20 dispositivos em ") +
                                 QDir::toNativeSeparators(path));
            const backup::Checked checked = backup::readBackup(path);
            ASSERT_TRUE(checked.backup);
            EXPECT_EQ(checked.backup->records, records);
        } else {
            EXPECT_EQ(saved, QStringLiteral("Cópia de segurança não salva: a lista lida não "
                                            "confere: o registro %1 veio repetido.")
                                 .arg(QString::fromStdString(records[0])));
            EXPECT_FALSE(QFile::exists(path));
        }
        program.closeBoxes();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !memory().isWorking(); }, kWaitMs));

        // The central lost a record; the restore sends it back.
        QStringList lacking = all;
        lacking.removeAt(2);
        ASSERT_TRUE(central.setRecords(lacking));
        memory().restoreBackup(restorePath);
        program.boxes().close(QMessageBox::Yes);
        const QString summary = waitBoxStarting(QStringLiteral("Restaurados: "));
        if (sameRead)
            EXPECT_EQ(summary, QStringLiteral("Restaurados: 1; já existentes: 19; falhas: 0; não "
                                              "enviados: 0\n\n"
                                              "Verificação: os 20 registros do arquivo estão na "
                                              "central."));
        else
            EXPECT_THAT(summary.toStdString(),
                        ::testing::HasSubstr("\n\nVerificação não concluída: a lista lida não "
                                             "confere: o registro "));
        EXPECT_THAT(strings(central.records()), UnorderedElementsAreArray(records));
        program.closeBoxes();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !memory().isWorking(); }, kWaitMs));
    }
}

// The list on screen as CSV for a spreadsheet in Portuguese; the list's context menu copies
// the selected line and offers the same export.
TEST_F(WindowBackup, CsvExportAndTheListsContextMenu)
{
    central.fillRecords(3);
    const QStringList records = central.records();
    ASSERT_TRUE(program.connectTo(central.port()));
    program.click("btLerDisp");
    ASSERT_TRUE(program.waitBox(connection::kReadingFinished));
    EXPECT_EQ(program.shell().progressStatus(), QString());
    program.closeBoxes();

    const QString path = file("lista.csv");
    ASSERT_TRUE(memory().exportDeviceList(path));
    EXPECT_TRUE(program.waitBox(QStringLiteral("Lista exportada: 3 dispositivos em ") +
                                QDir::toNativeSeparators(path)));
    const QByteArray csv = contents(path);
    ASSERT_TRUE(csv.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lines = csv.mid(3).split('\n');
    ASSERT_EQ(lines.size(), 5); // four lines, each ended by CR LF
    EXPECT_EQ(lines[0], "registro;tipo;serialSenha;contadorId;unidade;bloco;grupo;recsDestino;"
                        "identificacao;ultimoAcionamento;bateria;veiculo;chaveApagar\r");
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(lines[row + 1].startsWith(records[row].toLatin1() + ';')) << row;
    program.closeBoxes();

    auto* list = program.get<QListWidget>("lsDisp");
    list->setCurrentRow(1);
    QMenu* menu = program.window().deviceMenu();
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Copiar registro"));
    EXPECT_EQ(items[1]->text(), QStringLiteral("Exportar lista (CSV)..."));
    items[0]->trigger();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), records[1]);

    items[1]->trigger();
    QFileDialog* dialog = program.shell().findChild<QFileDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    dialog->reject();
}

// "Lendo N de M" with a bar while a download goes on, told batch by batch, and gone however
// the download ends; the numbers grouped as in Portuguese.
TEST_F(WindowBackup, StatusBarShowsTheDownloadWhileItGoesOn)
{
    ui::MainShell& shell = program.shell();
    auto* bar = shell.findChild<QProgressBar*>(QStringLiteral("pbProgresso"));
    ASSERT_NE(bar, nullptr);
    const QSize size = shell.size();
    const int barHeight = shell.statusBar()->height();
    emit program.window().downloadProgress(1234, 65535);
    EXPECT_EQ(shell.progressStatus(), QStringLiteral("Lendo 1.234 de 65.535"));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->value(), 1234);
    // The window and its status bar keep their sizes.
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.size(), size);
    EXPECT_EQ(shell.statusBar()->height(), barHeight);
    EXPECT_EQ(program.window().size(), QSize(667, 577));
    emit program.window().downloadProgress(0, 0);
    EXPECT_EQ(shell.progressStatus(), QString());
    EXPECT_TRUE(bar->isHidden());

    central.fillRecords(40);
    ASSERT_TRUE(program.connectTo(central.port()));
    QStringList seen;
    QObject::connect(&program.window(), &ui::Tfprincipal::downloadProgress, &program.window(),
                     [&] { seen << shell.progressStatus(); });
    sim::Faults faults;
    faults.closeAfterFrames = 12;
    central.setFaults(faults);
    program.click("btLerDisp");
    ASSERT_TRUE(program.waitBox(connection::kConnectionLost));
    const int listed = program.get<QListWidget>("lsDisp")->count();
    ASSERT_GT(listed, 0);
    ASSERT_LT(listed, 40);
    ASSERT_GE(seen.size(), 3);
    EXPECT_EQ(seen.first(), QStringLiteral("Lendo 0 de 40"));
    EXPECT_EQ(seen[seen.size() - 2], QStringLiteral("Lendo %1 de 40").arg(listed));
    EXPECT_EQ(seen.last(), QString());
    EXPECT_TRUE(bar->isHidden());
}

} // namespace
} // namespace brevast::uitest
