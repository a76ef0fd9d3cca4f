#include "main_shell.h"

#include "event_history.h"
#include "protocol_monitor.h"
#include "tfprincipal.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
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

} // namespace

MainShell::MainShell(TraceStore& trace, QWidget* parent)
    : QMainWindow(parent), m_trace(trace), m_principal(new Tfprincipal(this))
{
    setObjectName(QStringLiteral("fmShell"));
    setWindowTitle(kTitle);
    setCentralWidget(m_principal);
    setUpMenus();

    m_connection = new QLabel(kDisconnected, this);
    m_connection->setObjectName(QStringLiteral("lbConexao"));
    m_connection->setTextFormat(Qt::PlainText);
    statusBar()->addWidget(m_connection, 1);
    connect(m_principal, &Tfprincipal::connectionShown, this, &MainShell::showConnection);

    setUpLook();
}

MainShell::~MainShell() = default;

void MainShell::setUpMenus()
{
    m_fileMenu = menuBar()->addMenu(QStringLiteral("Arquivo"));
    m_fileMenu->setObjectName(QStringLiteral("mnArquivo"));
    m_quit = item(m_fileMenu, "miSair", QStringLiteral("Sair"));
    connect(m_quit, &QAction::triggered, this, &QWidget::close);

    m_toolsMenu = menuBar()->addMenu(QStringLiteral("Ferramentas"));
    m_toolsMenu->setObjectName(QStringLiteral("mnFerramentas"));
    QAction* monitor = item(m_toolsMenu, "miMonitor", QStringLiteral("Monitor do protocolo"));
    monitor->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    connect(monitor, &QAction::triggered, this, [this] { openMonitor(); });
    m_historyAction = item(m_toolsMenu, "miHistorico", QStringLiteral("Histórico de eventos"));
    m_historyAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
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
    setFixedSize(sizeHint());
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

QString MainShell::connectionStatus() const
{
    return m_connection->text();
}

void MainShell::showConnection(bool connected, const QString& address)
{
    m_connection->setText(connected ? QStringLiteral("Conectado a ") + address : kDisconnected);
}

ProtocolMonitor& MainShell::openMonitor()
{
    if (!m_monitor)
        m_monitor = std::make_unique<ProtocolMonitor>(m_trace);
    m_monitor->show();
    m_monitor->raise();
    m_monitor->activateWindow();
    return *m_monitor;
}

void MainShell::setJournalPath(const QString& path)
{
    m_journalPath = path;
    m_history.reset();
    m_historyAction->setEnabled(!path.isEmpty());
}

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
