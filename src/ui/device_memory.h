#pragma once

#include "jobs/backup.h"
#include "jobs/restore.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

class QProgressDialog;
class QPushButton;
class QWidget;

namespace brevast::connection {
class Session;
}

namespace brevast::ui {

class Tfprincipal;

// The credential memory carried away and back from the window: the device list on screen
// as CSV, a backup of the central's list and its restore. Each menu item opens its file
// dialog, which calls the method named after it with the chosen path; what the operator
// learns of the outcome comes in the window's message boxes.
//
// A backup always reads the list again (a BackupJob) and saves it only when the whole list
// came and adds up. A restore checks the whole file first, asks, and runs a RestoreJob: the
// records registered one at a time without a box each, in a window-modal dialog with
// "Cancelar", the list read again to check them while the link is up, and one summary box.
class DeviceMemory : public QObject {
    Q_OBJECT
public:
    // The summary shows this many differing records at most, then how many more there are.
    static constexpr std::size_t kDifferencesShown = 20;

    // `dialogs`: the window the file dialogs and the progress dialog belong to.
    DeviceMemory(Tfprincipal& window, QWidget* dialogs);
    ~DeviceMemory() override;

    // The session the backup and the restore use; it must outlive their use of it.
    void bind(connection::Session& session);

    // "Exportar lista de dispositivos (CSV)..." and the list's "Exportar lista (CSV)...".
    void chooseCsvFile();
    // "Exportar lista de dispositivos (XLSX)..." and the list's "Exportar lista (XLSX)...".
    void chooseXlsxFile();
    // "Salvar cópia de segurança...".
    void chooseBackupFile();
    // "Restaurar cópia de segurança...".
    void chooseRestoreFile();

    // The lines of the device list as CSV, or as an .xlsx of text cells when the name ends
    // in ".xlsx", the file replaced only once it is whole. A box
    // says where it went or why not. False when it was not written.
    bool exportDeviceList(const QString& path);
    // Reads the list again and, once every announced record came, saves it at `path`.
    void saveBackup(const QString& path);
    // Reads and checks the backup at `path`, asks, and restores it.
    void restoreBackup(const QString& path);

    // A backup or a restore is under way (from the question on).
    bool isWorking() const { return m_job != Job::None; }
    // The restore's progress dialog while it is shown.
    QProgressDialog* progressDialog() const;
    // A default file name for a backup made now: dispositivos-YYYYMMDD-HHMM.json.
    static QString defaultBackupName();

signals:
    void workingChanged(bool working);

private:
    enum class Job { None, Backup, Asking, Restore };

    // The restore's progress as the job tells it; the dialog shows it a few times a second.
    struct Shown : jobs::ProgressView {
        void progress(const jobs::Progress& progress) override { last = progress; }
        jobs::Progress last;
    };

    void chooseListFile(bool xlsx);
    void setJob(Job job);
    void connectionShown(bool connected, const QString& address);
    void message(const QString& text);
    connection::Session* session() const;

    void backupEnded(const QString& path, const jobs::BackupSummary& summary);

    void startRestore();
    void restoreFinished(const jobs::RestoreSummary& summary);
    void showProgress();
    void cancelRestore();
    void endRestore();

    Tfprincipal& m_window;
    QWidget* m_dialogs;
    connection::Session* m_session = nullptr;
    bool m_connected = false;
    QString m_central; // HOST:PORT while connected
    Job m_job = Job::None;
    std::unique_ptr<jobs::BackupJob> m_backup;

    // The restore under way: the file's records, the job, its summary, and the dialog that
    // shows it.
    std::vector<std::string> m_records;
    std::unique_ptr<jobs::RestoreJob> m_restore;
    Shown m_shown;
    jobs::RestoreSummary m_summary;
    QPointer<QProgressDialog> m_progress;
    QPointer<QPushButton> m_cancel;
    bool m_cancelling = false;
    // The dialog follows the records a few times a second, not once per record: each
    // record's answer sends the next at once.
    QTimer m_progressTimer;
};

} // namespace brevast::ui
