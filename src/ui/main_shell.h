#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMessageBox;

namespace brevast::ui {

class EventHistory;
class ProtocolMonitor;
class Tfprincipal;
class TraceStore;

// The program's window: Tfprincipal, every control in its place, inside a frame that carries
// the title "Exemplo Tervane IP - v1", the fixed border, the menus and a status bar that
// shows the connection. The tool windows open from the menus; the protocol monitor shows the
// store's lines, kept since start-up, and the event history the journal's reports.
class MainShell : public QMainWindow {
    Q_OBJECT
public:
    explicit MainShell(TraceStore& trace, QWidget* parent = nullptr);
    ~MainShell() override;

    Tfprincipal& principal() { return *m_principal; }

    // The menus, for the items later tools add. "Arquivo"'s items go before "Sair".
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* toolsMenu() const { return m_toolsMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QAction* quitAction() const { return m_quit; }

    // "Monitor do protocolo": built the first time, then shown again as it was left.
    ProtocolMonitor& openMonitor();
    ProtocolMonitor* monitor() const { return m_monitor.get(); }
    // The event journal "Histórico de eventos" reads; none disables the item.
    void setJournalPath(const QString& path);
    QString journalPath() const { return m_journalPath; }
    // "Histórico de eventos": built the first time, then shown again as it was left;
    // nullptr without a journal.
    EventHistory* openHistory();
    EventHistory* history() const { return m_history.get(); }
    // "Sobre o Brevast", opened without holding anything back; the box while it is open.
    void showAbout();
    QMessageBox* aboutBox() const { return m_about; }

    // "Desconectado" or "Conectado a HOST:PORT".
    QString connectionStatus() const;

signals:
    // The window is closing, its session already ended.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setUpMenus();
    void setUpLook();
    void showConnection(bool connected, const QString& address);

    TraceStore& m_trace;
    Tfprincipal* m_principal; // the central widget, owned by the shell
    QMenu* m_fileMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_historyAction = nullptr;
    QLabel* m_connection = nullptr;
    // A window of its own, not a child: it goes behind the main window like any other.
    std::unique_ptr<ProtocolMonitor> m_monitor;
    QString m_journalPath;
    std::unique_ptr<EventHistory> m_history;
    QPointer<QMessageBox> m_about;
};

} // namespace brevast::ui
