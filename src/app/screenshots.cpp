// brevast-screenshots: the pictures of the README. Runs the window in demo mode, connects
// to its own simulated central on 127.0.0.1, fills each page as a newcomer would and saves
// one picture per page, one of the protocol monitor after the device download, one of the
// event history after some of the demo's reports and one of a restore's summary, into the
// folder given (docs/ by default).
// scripts/screenshots.sh runs it under a virtual X server.
#include "composition.h"
#include "demo_central_sim.h"
#include "i18n/qt_portuguese.h"
#include "ui/device_memory.h"
#include "ui/event_history.h"
#include "ui/history_table.h"
#include "ui/message_boxes.h"
#include "ui/protocol_monitor.h"
#include "ui/spreadsheet_import.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <functional>

namespace {

using brevast::app::Composition;

bool waitFor(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

template <class T> T* control(QWidget& window, const char* name)
{
    T* found = window.findChild<T*>(QString::fromLatin1(name));
    if (!found)
        throw std::runtime_error(std::string("no control ") + name);
    return found;
}

void closeBoxes(brevast::ui::MessageBoxes& boxes)
{
    while (boxes.current())
        boxes.close(QMessageBox::Ok);
}

bool save(QWidget& window, const QDir& folder, const QString& name)
{
    QCoreApplication::processEvents();
    const QString path = folder.filePath(name);
    const bool saved = window.grab().save(path);
    QTextStream(saved ? stdout : stderr) << (saved ? "saved " : "could not save ") << path << '\n';
    return saved;
}

int run(const QDir& folder)
{
    Composition::Options options;
    options.demo = true;
    options.makeDemoCentral = [] {
        return std::make_unique<brevast::sim::DemoCentralSim>();
    };
    options.eventIntervalMs = 300;
    Composition program(options);
    brevast::sim::CentralSim& central = *brevast::sim::DemoCentralSim::simOf(program.central());
    QWidget& window = program.window();
    QWidget& shell = program.shell();
    auto& boxes = program.window().messageBoxes();
    shell.show();

    // The demo's own central: the address panel already holds 127.0.0.1 and its port.
    if (control<QLineEdit>(window, "edIP")->text() != QStringLiteral("127.0.0.1"))
        throw std::runtime_error("demo address missing");
    control<QPushButton>(window, "btConectar")->click();
    auto* pages = control<QTabWidget>(window, "pcGuias");
    if (!waitFor([&] { return pages->isVisible(); }))
        throw std::runtime_error("no connection to the simulated central");

    bool ok = true;
    pages->setCurrentIndex(0);
    auto* frame = control<QLineEdit>(window, "edFrame");
    waitFor([&] { return !frame->text().isEmpty(); });
    central.stopEvents();
    ok &= save(shell, folder, QStringLiteral("eventos.png"));

    pages->setCurrentIndex(1);
    control<QPushButton>(window, "btLerDisp")->click();
    waitFor([&] { return boxes.texts().contains(QStringLiteral("Leitura finalizada!")); });
    closeBoxes(boxes);
    auto* list = control<QListWidget>(window, "lsDisp");
    list->setCurrentRow(std::min(2, list->count() - 1));
    ok &= save(shell, folder, QStringLiteral("dispositivos.png"));

    // The download as it crossed the wire, from its start, with the connection and the demo's
    // event reports before it.
    brevast::ui::ProtocolMonitor& monitor = program.shell().openMonitor();
    monitor.resize(1080, 520);
    waitFor([&] { return program.trace().pendingCount() == 0; });
    monitor.table()->scrollToTop();
    ok &= save(monitor, folder, QStringLiteral("monitor.png"));
    monitor.close();

    pages->setCurrentIndex(2);
    auto* types = control<QComboBox>(window, "cbDisp2");
    types->setCurrentIndex(3);
    emit types->activated(3);
    auto* counter = control<QLineEdit>(window, "edContador");
    control<QPushButton>(window, "btIdVago")->click();
    waitFor([&] { return !counter->text().isEmpty(); });
    control<QComboBox>(window, "cbUnidade")->setCurrentIndex(101);
    control<QComboBox>(window, "cbBloco")->setCurrentIndex(1);
    control<QLineEdit>(window, "edIdentificacao")->setText(QStringLiteral("JOÃO PORTARIA"));
    control<QListWidget>(window, "clRecs")->item(0)->setCheckState(Qt::Checked);
    closeBoxes(boxes);
    ok &= save(shell, folder, QStringLiteral("cadastrar.png"));

    pages->setCurrentIndex(3);
    control<QComboBox>(window, "cbCAN")->setCurrentIndex(1);
    ok &= save(shell, folder, QStringLiteral("acionar.png"));

    // The demo's reports, kept in its own journal, as the history shows them once some more
    // have come.
    central.startEvents(options.eventIntervalMs);
    brevast::ui::EventHistory* history = program.shell().openHistory();
    if (!history || !history->model())
        throw std::runtime_error("no event history");
    history->resize(1180, 440);
    if (!waitFor([&] { return history->model()->rowCount() >= 16; }, 30000))
        throw std::runtime_error("the event history did not fill");
    central.stopEvents();
    history->table()->scrollToTop();
    ok &= save(*history, folder, QStringLiteral("historico.png"));
    history->close();

    // A backup, some records deleted and one changed behind its delete key, then the restore:
    // its summary as the operator reads it.
    brevast::ui::DeviceMemory& memory = program.shell().deviceMemory();
    const QTemporaryDir scratch;
    const QString copy = scratch.filePath(QStringLiteral("dispositivos.json"));
    memory.saveBackup(copy);
    if (!waitFor([&] { return !memory.isWorking() && boxes.current(); }) || !QFile::exists(copy))
        throw std::runtime_error("no backup");
    closeBoxes(boxes);
    QStringList left = central.records();
    // Row 6 is a remote control: its label starts at byte 13.
    QString changed = left[6];
    changed.replace(26, 2,
                    changed.mid(26, 2) == QStringLiteral("5A") ? QStringLiteral("59")
                                                               : QStringLiteral("5A"));
    left[6] = changed;
    for (int row : {10, 4, 3})
        left.removeAt(row);
    if (!central.setRecords(left))
        throw std::runtime_error("the simulated central refused the records");
    memory.restoreBackup(copy);
    boxes.close(QMessageBox::Yes);
    if (!waitFor([&] { return !memory.isWorking() && boxes.current(); }))
        throw std::runtime_error("no restore summary");
    ok &= save(*boxes.current(), folder, QStringLiteral("restauracao.png"));
    closeBoxes(boxes);

    // A building's spreadsheet with two rows to fix, as the import's preview shows it.
    const QString sheet = scratch.filePath(QStringLiteral("bloco-b.csv"));
    QFile csv(sheet);
    if (!csv.open(QIODevice::WriteOnly))
        throw std::runtime_error("no spreadsheet");
    csv.write("tipo;serialSenha;contadorId;facilidade;cartao;unidade;bloco;identificacao;"
              "Telefone\r\n"
              "TAG Ativo;2820E3;;;;101;B;APTO 101 JOÃO;11 5555-0101\r\n"
              "TAG Ativo;2820E4;;;;101;B;APTO 101 MARIA;11 5555-0102\r\n"
              "Controle (TX);1A2B3C45;;;;102;B;APTO 102;\r\n"
              "Cartão/Chaveiro;;;10;12345;103;B;APTO 103;\r\n"
              "Cartão/Chaveiro;;;10;12346;104;B;APTO 104;\r\n"
              "TAG Passivo;00E123;;;;105;B;APTO 105 VAGA 2;\r\n"
              "TAG Ativo;2820e3;;;;106;B;APTO 106;\r\n"
              "Biometria (CTWB);;12;;;107;B;APTO 107 PORTARIA;\r\n"
              "Senha (CTW);480213;;;;108;B;APTO 108;\r\n");
    csv.close();
    brevast::ui::SpreadsheetImport& sheetImport = program.shell().spreadsheetImport();
    sheetImport.openFile(sheet);
    if (!sheetImport.preview())
        throw std::runtime_error("no import preview");
    ok &= save(*sheetImport.preview(), folder, QStringLiteral("importacao.png"));
    sheetImport.preview()->close();

    shell.close();
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(brevast::ui::kApplicationTitle));
    // Qt's own texts as the program shows them.
    brevast::i18n::installQtPortuguese();
    // The pictures neither depend on nor change what the operator's windows remember.
    QStandardPaths::setTestModeEnabled(true);
    const QStringList arguments = QCoreApplication::arguments();
    const QDir folder(arguments.size() > 1 ? arguments.at(1) : QStringLiteral("docs"));
    if (!folder.exists()) {
        QTextStream(stderr) << "no folder " << folder.path() << '\n';
        return 2;
    }
    try {
        return run(folder);
    } catch (const std::exception& e) {
        QTextStream(stderr) << "brevast-screenshots: " << e.what() << '\n';
        return 1;
    }
}
