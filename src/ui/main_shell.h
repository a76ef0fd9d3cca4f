#pragma once

#include <QMainWindow>
#include <QPointer>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QProgressBar;

namespace brevast::connection {
class Session;
}

namespace brevast::ui {

class CaptureRecorder;
class DeviceMemory;
class EventHistory;
class ProtocolMonitor;
class SpreadsheetImport;
class Tfprincipal;
class TraceStore;

// The program's window: Tfprincipal, every control in its place, inside a frame that carries
// the title "Exemplo Tervane IP - v1", the fixed border, the menus and a status bar that
// shows the connection and the progress of a device download. The tool windows open from the
// menus; the protocol monitor shows the store's lines, kept since start-up, and the event
// history the journal's reports. "Arquivo" carries the device list's CSV export and the
// backup and restore of the central's device memory.
class MainShell : public QMainWindow {
    Q_OBJECT
public:
    explicit MainShell(TraceStore& trace, QWidget* parent = nullptr);
    ~MainShell() override;

    Tfprincipal& principal() { return *m_principal; }
    // The session the window's handlers and the device memory's backup and restore call.
    void bind(connection::Session& session);
    // Backup, restore and CSV export of the device list ("Arquivo").
    DeviceMemory& deviceMemory() { return *m_memory; }
    // "Importar planilha..." ("Arquivo").
    SpreadsheetImport& spreadsheetImport() { return *m_import; }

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

    // "Gravar captura...", which the protocol monitor starts and stops.
    CaptureRecorder& recorder() { return *m_recorder; }
    // "Gravando captura: FILE" while one is recorded; empty otherwise.
    QString recordingStatus() const;

    // "Desconectado" or "Conectado a HOST:PORT".
    QString connectionStatus() const;
    // "Lendo N de M" while a device download goes on; empty otherwise.
    QString progressStatus() const;
    // What the event journal lacks, said in the status bar for as long as it holds (reports
    // dropped while it could not be written); empty hides it.
    void setJournalNotice(const QString& text);
    QString journalNotice() const;

signals:
    // The window is closing, its session already ended.
    void closing();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setUpMenus();
    void setUpLook();
    void showConnection(bool connected, const QString& address);
    void showDownload(int done, int total);
    void enableFileItems();
    void showRecording();

    TraceStore& m_trace;
    Tfprincipal* m_principal; // the central widget, owned by the shell
    QMenu* m_fileMenu = nullptr;
    QMenu* m_toolsMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_quit = nullptr;
    QAction* m_historyAction = nullptr;
    QAction* m_exportCsv = nullptr;
    QAction* m_saveBackup = nullptr;
    QAction* m_restoreBackup = nullptr;
    QAction* m_importSheet = nullptr;
    QAction* m_exportXlsx = nullptr;
    QLabel* m_connection = nullptr;
    QLabel* m_progressText = nullptr;
    QLabel* m_journalNotice = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_recording = nullptr;
    CaptureRecorder* m_recorder = nullptr; // owned by the shell
    DeviceMemory* m_memory = nullptr;      // owned by the shell
    SpreadsheetImport* m_import = nullptr; // owned by the shell
    bool m_connected = false;
    // A window of its own, not a child: it goes behind the main window like any other.
    std::unique_ptr<ProtocolMonitor> m_monitor;
    QString m_journalPath;
    std::unique_ptr<EventHistory> m_history;
    QPointer<QMessageBox> m_about;
};

} // namespace brevast::ui
