/*
 * Builds the fixed-size main window around one Tfprincipal widget and turns the signals of its
 * parts into menu states and status bar texts. The connection state and the two file workers' busy
 * states meet in enableFileItems(), which decides what the file menu offers. bind() hands one
 * session to the widget and both workers. The monitor and history windows are made on first use,
 * kept for later openings and closed along with this window. The capture recorder belongs to the
 * window but is lent to the trace store, from the constructor until the destructor takes it back.
 */
#include "main_shell.h"

#include "capture_recorder.h"
#include "device_memory.h"
#include "event_history.h"
#include "protocol_monitor.h"
#include "spreadsheet_import.h"
#include "tfprincipal.h"
#include "trace_store.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>

#ifndef BREVAST_VERSION
#error "BREVAST_VERSION comes from the project's version (src/ui/CMakeLists.txt)"
#endif

namespace brevast::ui {

namespace {

const QString kTitle = QStringLiteral("Exemplo Tervane IP - v1");
const QString kDisconnected = QStringLiteral("Desconectado");

QAction* item(QMenu* menu, const char* name, const QString& caption)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

// Grouped the Brazilian way whatever the system's locale: 10000 becomes "10.000".
QString number(int value)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(value);
}

} // namespace

// m_memory and m_import are built from *m_principal. Members are initialised in the order the
// class declares them, not the order written here, so m_principal must be declared ahead of both.
MainShell::MainShell(TraceStore& trace, QWidget* parent)
    : QMainWindow(parent), m_trace(trace), m_principal(new Tfprincipal(this)),
      m_memory(new DeviceMemory(*m_principal, this)),
      m_import(new SpreadsheetImport(*m_principal, this))
{
    setObjectName(QStringLiteral("fmShell"));
    setWindowTitle(kTitle);
    setCentralWidget(m_principal);
    setUpMenus();

    m_connection = new QLabel(kDisconnected, this);
    m_connection->setObjectName(QStringLiteral("lbConexao"));
    m_connection->setTextFormat(Qt::PlainText);
    // The stretch gives this label the room left over by the permanent widgets, which sit at the
    // right in the order they are added.
    statusBar()->addWidget(m_connection, 1);
    connect(m_principal, &Tfprincipal::connectionShown, this, &MainShell::showConnection);

    // A download's progress: shown only while one goes on, in the status bar's own height.
    m_progressText = new QLabel(this);
    m_progressText->setObjectName(QStringLiteral("lbProgresso"));
    m_progressText->setTextFormat(Qt::PlainText);
    m_progressText->hide();
    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("pbProgresso"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setFixedSize(160, m_connection->sizeHint().height());
    m_progressBar->hide();
    m_journalNotice = new QLabel(this);
    m_journalNotice->setObjectName(QStringLiteral("lbHistorico"));
    m_journalNotice->setTextFormat(Qt::PlainText);
    m_journalNotice->hide();
    statusBar()->addPermanentWidget(m_journalNotice);
    statusBar()->addPermanentWidget(m_progressText);
    statusBar()->addPermanentWidget(m_progressBar);
    connect(m_principal, &Tfprincipal::downloadProgress, this, &MainShell::showDownload);

    // A capture being recorded, said for as long as it goes on.
    m_recorder = new CaptureRecorder(this);
    m_trace.setRecorder(m_recorder);
    m_recording = new QLabel(this);
    m_recording->setObjectName(QStringLiteral("lbGravacao"));
    m_recording->setTextFormat(Qt::PlainText);
    m_recording->hide();
    statusBar()->addPermanentWidget(m_recording);
    connect(m_recorder, &CaptureRecorder::changed, this, &MainShell::showRecording);
    // The box is opened without blocking, so the handler returns to the recorder at once instead
    // of running an event loop inside its signal. It deletes itself when closed.
    connect(m_recorder, &CaptureRecorder::failed, this, [this](const QString& problem) {
        auto* box = new QMessageBox(QMessageBox::Warning, kTitle,
                                    QStringLiteral("A gravação da captura parou: %1").arg(problem),
                                    QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });

    // Comes last because it fixes the window's size from the size hint of what has been built so
    // far.
    setUpLook();
}

MainShell::~MainShell()
{
    // The trace store is only borrowed and may go on after this window. The recorder is a child
    // object, destroyed after this body has run, so the store must let go of it first.
    m_trace.setRecorder(nullptr);
}

QString MainShell::recordingStatus() const
{
    // isHidden() tells whether the label itself was hidden; isVisible() would also be false while
    // the whole window is not shown, and the status would then read as empty. The other status
    // getters rely on the same.
    return m_recording->isHidden() ? QString() : m_recording->text();
}

void MainShell::showRecording()
{
    // The file's name only, so the fixed window keeps its width; the whole path on hover.
    const bool recording = m_recorder->isRecording();
    m_recording->setVisible(recording);
    m_recording->setText(
        recording
            ? QStringLiteral("Gravando captura: %1").arg(QFileInfo(m_recorder->path()).fileName())
            : QString());
    m_recording->setToolTip(recording ? QDir::toNativeSeparators(m_recorder->path()) : QString());
}

void MainShell::setUpMenus()
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("Arquivo"));
    m_fileMenu->setObjectName(QStringLiteral("mnArquivo"));
    m_exportCsv = item(m_fileMenu, "miExportarCsv",
                       QStringLiteral("Exportar lista de dispositivos (CSV)..."));
    connect(m_exportCsv, &QAction::triggered, m_memory, &DeviceMemory::chooseCsvFile);
    m_exportXlsx = item(m_fileMenu, "miExportarXlsx",
                        QStringLiteral("Exportar lista de dispositivos (XLSX)..."));
    connect(m_exportXlsx, &QAction::triggered, m_memory, &DeviceMemory::chooseXlsxFile);
    m_saveBackup =
        item(m_fileMenu, "miSalvarCopia", QStringLiteral("Salvar cópia de segurança..."));
    connect(m_saveBackup, &QAction::triggered, m_memory, &DeviceMemory::chooseBackupFile);
    m_restoreBackup =
        item(m_fileMenu, "miRestaurarCopia", QStringLiteral("Restaurar cópia de segurança..."));
    connect(m_restoreBackup, &QAction::triggered, m_memory, &DeviceMemory::chooseRestoreFile);
    m_importSheet = item(m_fileMenu, "miImportarPlanilha", QStringLiteral("Importar planilha..."));
    connect(m_importSheet, &QAction::triggered, m_import, &SpreadsheetImport::chooseFile);
    m_fileMenu->addSeparator();
    m_quit = item(m_fileMenu, "miSair", QStringLiteral("Sair"));
    // The main widget can ask for the same exports; its requests end in the same slots as the menu
    // items.
    connect(m_principal, &Tfprincipal::deviceListExportAsked, m_memory,
            &DeviceMemory::chooseCsvFile);
    connect(m_principal, &Tfprincipal::deviceListXlsxExportAsked, m_memory,
            &DeviceMemory::chooseXlsxFile);
    connect(m_memory, &DeviceMemory::workingChanged, this, &MainShell::enableFileItems);
    connect(m_import, &SpreadsheetImport::workingChanged, this, &MainShell::enableFileItems);
    // Sets the starting state, since none of the signals connected above has come yet.
    enableFileItems();
    // Quitting goes through close(), so it takes the same path through closeEvent() as the title
    // bar's button.
    connect(m_quit, &QAction::triggered, this, &QWidget::close);

    m_toolsMenu = menuBar()->addMenu(QStringLiteral("Ferramentas"));
    m_toolsMenu->setObjectName(QStringLiteral("mnFerramentas"));
    QAction* monitor = item(m_toolsMenu, "miMonitor", QStringLiteral("Monitor do protocolo"));
    monitor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(monitor, &QAction::triggered, this, [this] { openMonitor(); });
    m_historyAction = item(m_toolsMenu, "miHistorico", QStringLiteral("Histórico de eventos"));
    m_historyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // Stays disabled until setJournalPath() is given a path that is not empty.
    m_historyAction->setEnabled(false);
    connect(m_historyAction, &QAction::triggered, this, [this] { openHistory(); });

    m_helpMenu = menuBar()->addMenu(QStringLiteral("Ajuda"));
    m_helpMenu->setObjectName(QStringLiteral("mnAjuda"));
    QAction* about = item(m_helpMenu, "miSobre", QStringLiteral("Sobre o Brevast"));
    connect(about, &QAction::triggered, this, &MainShell::showAbout);
}

void MainShell::setUpLook()
{
    // The window's own fonts, so that the frame reads like what it holds.
    menuBar()->setFont(m_principal->font());
    statusBar()->setFont(m_principal->font());
    statusBar()->setSizeGripEnabled(false);
    // A fixed single border: no resizing, no maximise button.
    setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                   Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The fonts are set before this, because they change the size hint that is frozen here.
    setFixedSize(sizeHint());
    // The available area leaves out the taskbar. Subtracting the window's own centre turns the
    // screen's centre into a top left corner: for a centre of (960, 520) and a window of 800 by
    // 600, it is (561, 221).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

void MainShell::bind(connection::Session& session)
{
    m_principal->bind(session);
    m_memory->bind(session);
    m_import->bind(session);
}

QString MainShell::connectionStatus() const
{
    return m_connection->text();
}

QString MainShell::progressStatus() const
{
    return m_progressText->isHidden() ? QString() : m_progressText->text();
}

// An empty text takes the notice away.
void MainShell::setJournalNotice(const QString& text)
{
    m_journalNotice->setText(text);
    m_journalNotice->setVisible(!text.isEmpty());
}

QString MainShell::journalNotice() const
{
    return m_journalNotice->isHidden() ? QString() : m_journalNotice->text();
}

void MainShell::showConnection(bool connected, const QString& address)
{
    m_connection->setText(connected ? QStringLiteral("Conectado a ") + address : kDisconnected);
    // Must be stored before enableFileItems(), which reads it to decide on backup and restore.
    m_connected = connected;
    enableFileItems();
}

// Shows progress only while something is left to read: 500 of 10000 gives "Lendo 500 de 10.000",
// while 10000 of 10000 or a total of 0 hides both widgets. The last text stays in the hidden
// label, which is why progressStatus() checks for hiding first.
void MainShell::showDownload(int done, int total)
{
    const bool going = total > 0 && done < total;
    if (going) {
        m_progressText->setText(QStringLiteral("Lendo %1 de %2").arg(number(done), number(total)));
        // The range goes first, because a progress bar ignores a value outside its current range.
        m_progressBar->setRange(0, total);
        m_progressBar->setValue(done);
    }
    m_progressText->setVisible(going);
    m_progressBar->setVisible(going);
}

// Works out each item's state afresh from the workers and m_connected, so it can be called after
// any change and in any order.
void MainShell::enableFileItems()
{
    // The list on screen can be exported offline; a backup and a restore need the central,
    // and one of them at a time.
    const bool free = !m_memory->isWorking() && !m_import->isWorking();
    m_exportCsv->setEnabled(free);
    m_exportXlsx->setEnabled(free);
    m_saveBackup->setEnabled(free && m_connected);
    m_restoreBackup->setEnabled(free && m_connected);
    // A spreadsheet is read and checked offline; its preview registers once connected.
    m_importSheet->setEnabled(free);
}

// The window is held by m_monitor and reused, so a second call only brings it to the front. It is
// given the recorder too; as a member it is destroyed before the window's child objects, and so
// before the recorder.
ProtocolMonitor& MainShell::openMonitor()
{
    if (!m_monitor)
        m_monitor = std::make_unique<ProtocolMonitor>(m_trace, m_recorder);
    m_monitor->show();
    m_monitor->raise();
    m_monitor->activateWindow();
    return *m_monitor;
}

// Drops the history window, even an open one, because it was made for the former path; the next
// openHistory() makes one for the new path. An empty path turns the history off.
void MainShell::setJournalPath(const QString& path)
{
    m_journalPath = path;
    m_history.reset();
    m_historyAction->setEnabled(!path.isEmpty());
}

// Returns null while there is no journal path, so callers must check the result.
EventHistory* MainShell::openHistory()
{
    if (m_journalPath.isEmpty())
        return nullptr;
    if (!m_history)
        m_history = std::make_unique<EventHistory>(m_journalPath);
    m_history->show();
    m_history->raise();
    m_history->activateWindow();
    return m_history.get();
}

// The box deletes itself when closed, so m_about has to become null by itself, as a QPointer does,
// for the test below to build a new one next time. Asking again while it is open reuses it.
void MainShell::showAbout()
{
    if (!m_about) {
        const QString text = QStringLiteral("Brevast %1\n\n").arg(QStringLiteral(BREVAST_VERSION)) +
                             QStringLiteral("Cliente TCP da central de controle de acesso "
                                            "Tervane IP: envia os comandos da central e mostra "
                                            "cada resposta, em bytes e decodificada.");
        m_about = new QMessageBox(QMessageBox::Information, QStringLiteral("Sobre o Brevast"), text,
                                  QMessageBox::Ok, this);
        m_about->setTextFormat(Qt::PlainText);
        m_about->setAttribute(Qt::WA_DeleteOnClose);
    }
    m_about->open();
}

// The monitor and the history are windows of their own and would stay on screen if not closed
// here. The main widget is shut down before closing() is emitted, so receivers of that signal find
// it already stopped. The close is then accepted in every case; nothing here can refuse it.
void MainShell::closeEvent(QCloseEvent* event)
{
    if (m_monitor)
        m_monitor->close();
    if (m_history)
        m_history->close();
    m_principal->shutDown();
    emit closing();
    event->accept();
}

} // namespace brevast::ui
