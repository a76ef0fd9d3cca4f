/*
 * Exports the device list and runs the backup and restore of a central's devices, with the dialogs
 * and messages around them. Each task starts with a file dialog that does not block, and its
 * result comes back through a callback. One job value shared by backup and restore keeps them from
 * overlapping, and it is checked again after the dialog because things may have changed meanwhile.
 * A restore passes from the file check to a question, then to the job, whose progress a timer
 * polls, and ends in a queued call that cleans up and tells the outcome.
 */
#include "device_memory.h"

#include "backup/backup_file.h"
#include "connection/session.h"
#include "job_progress.h"
#include "jobs/summary_texts.h"
#include "message_boxes.h"
#include "text/xlsx.h"
#include "tfprincipal.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLocale>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <utility>

namespace brevast::ui {

namespace {

const QString kRestoreCaption = QStringLiteral("Restaurar cópia de segurança");
constexpr int kProgressMs = 100;

QString number(std::size_t value)
{
    // Groups digits the Brazilian way: 12345 becomes "12.345".
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(qulonglong(value));
}

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A file dialog opened, not executed: the session goes on while the operator picks.
QFileDialog* fileDialog(QWidget* parent, const QString& caption, bool save, const QString& filter,
                        const QString& suffix, const QString& name = {})
{
    auto* dialog = new QFileDialog(parent, caption);
    // The dialog deletes itself when closed, so callers connect to it, open it and keep no
    // pointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilters({filter, QStringLiteral("Todos os arquivos (*)")});
    dialog->setDefaultSuffix(suffix);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (!name.isEmpty())
        dialog->selectFile(name);
    return dialog;
}

} // namespace

DeviceMemory::DeviceMemory(Tfprincipal& window, QWidget* dialogs)
    : QObject(dialogs), m_window(window), m_dialogs(dialogs)
{
    // Only the interval is set here; the timer runs from startRestore() to restoreFinished().
    m_progressTimer.setInterval(kProgressMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &DeviceMemory::showProgress);
    connect(&window, &Tfprincipal::connectionShown, this, &DeviceMemory::connectionShown);
}

DeviceMemory::~DeviceMemory() = default;

void DeviceMemory::bind(connection::Session& session)
{
    // Only the address is kept, so the session must outlive its use here.
    m_session = &session;
}

QProgressDialog* DeviceMemory::progressDialog() const
{
    return m_progress;
}

connection::Session* DeviceMemory::session() const
{
    return m_session;
}

void DeviceMemory::setJob(Job job)
{
    // Compares the answer before and after the change, so listeners hear only when working starts
    // or ends, not at a step between two jobs that both count as working.
    const bool was = isWorking();
    m_job = job;
    if (was != isWorking())
        emit workingChanged(isWorking());
}

void DeviceMemory::message(const QString& text)
{
    m_window.messageBoxes().message(text);
}

void DeviceMemory::connectionShown(bool connected, const QString& address)
{
    m_connected = connected;
    if (connected) {
        m_central = address;
        // The address is kept for the backup file, which names the central it was read from.
        return;
    }
    // A lost link ends the reading it interrupted right after this, and says so; a reading
    // the operator abandoned ("Desconectar") tells nothing, so it ends here.
    QTimer::singleShot(0, this, [this] {
        // The link may have come back before this delayed call runs; then there is nothing to end.
        if (m_connected)
            return;
        // m_job is tested as well as the pointer, because m_backup still points to the old job
        // after a backup has ended. A restore is cancelled here only while it reads the list back.
        if (m_job == Job::Backup && m_backup)
            m_backup->cancel();
        else if (m_job == Job::Restore && m_restore && m_restore->verifying())
            m_restore->cancel();
    });
}

// --- CSV -----------------------------------------------------------------------------------

void DeviceMemory::chooseCsvFile()
{
    chooseListFile(false);
}

void DeviceMemory::chooseXlsxFile()
{
    chooseListFile(true);
}

void DeviceMemory::chooseListFile(bool xlsx)
{
    if (m_window.deviceRecords().empty()) {
        message(QStringLiteral("Nenhum dispositivo na lista: leia a lista com \"Ler "
                               "Dispositivos\" antes de exportá-la."));
        return;
    }
    const QString suffix = xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv");
    QFileDialog* dialog =
        fileDialog(m_dialogs, QStringLiteral("Exportar lista de dispositivos"), true,
                   xlsx ? QStringLiteral("Planilha (*.xlsx)") : QStringLiteral("CSV (*.csv)"),
                   suffix, QStringLiteral("dispositivos.") + suffix);
    // The signal comes only when a file is picked, so closing the dialog exports nothing.
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { exportDeviceList(path); });
    dialog->open();
}

bool DeviceMemory::exportDeviceList(const QString& path)
{
    // Taken now, not when the dialog opened: the list may have changed while the operator was
    // choosing.
    const std::vector<std::string> records = m_window.deviceRecords();
    // The name decides the format, not the filter chosen in the dialog, so a name ending in .xlsx
    // typed under the CSV filter still gives a spreadsheet.
    if (text::isXlsxName(path)) {
        if (const std::optional<QString> problem =
                text::writeXlsx(path, backup::deviceTable(records))) {
            message(QStringLiteral("Não foi possível exportar: %1").arg(*problem));
            return false;
        }
    } else {
        const QByteArray csv = backup::deviceCsv(records);
        // QSaveFile writes to a temporary file and puts it in place only at commit(), so a failed
        // or short write leaves an earlier file of that name untouched.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(csv) != csv.size() || !file.commit()) {
            message(QStringLiteral("Não foi possível exportar %1: %2")
                        .arg(native(path), file.errorString()));
            return false;
        }
    }
    message(QStringLiteral("Lista exportada: %1 dispositivos em %2")
                .arg(number(records.size()), native(path)));
    return true;
}

// --- Backup --------------------------------------------------------------------------------

QString DeviceMemory::defaultBackupName()
{
    // On 14 December 2026 at 16:30 this gives dispositivos-20261214-1630.json.
    return QStringLiteral("dispositivos-%1.json")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")));
}

void DeviceMemory::chooseBackupFile()
{
    if (isWorking())
        return;
    // The dialog asks before it replaces a file.
    QFileDialog* dialog = fileDialog(m_dialogs, QStringLiteral("Salvar cópia de segurança"), true,
                                     QStringLiteral("Cópia de segurança (*.json)"),
                                     QStringLiteral("json"), defaultBackupName());
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { saveBackup(path); });
    dialog->open();
}

void DeviceMemory::saveBackup(const QString& path)
{
    // Asked again although chooseBackupFile() did: another job may have started while the dialog
    // was open.
    if (isWorking())
        return;
    connection::Session* link = session();
    // The pointer alone is not enough, since it stays set after the link is lost.
    if (!link || !m_connected) {
        message(QStringLiteral("Conecte-se à central para salvar uma cópia de segurança."));
        return;
    }
    setJob(Job::Backup);
    // Always the list as the central holds it now, never what the window shows: the list
    // on screen may be old, or from another central.
    m_backup = std::make_unique<jobs::BackupJob>(
        *link,
        [central = m_central, path](const connection::DeviceList& list) {
            return backup::saveReadNow(path, central, list.records);
        },
        [this, path](const jobs::BackupSummary& summary) { backupEnded(path, summary); });
    // Started only once m_backup holds the job, so that connectionShown() can reach it to cancel.
    m_backup->start();
}

void DeviceMemory::backupEnded(const QString& path, const jobs::BackupSummary& summary)
{
    // The job is calling this, so m_backup is not reset here; it stays until the next backup
    // replaces it. With m_job back at None nothing cancels it any more.
    setJob(Job::None);
    // "Desconectar" abandoned the reading: nothing more is said. A reading that stopped was
    // said by the session (kNoAnswer, kConnectionLost); whatever the file held stays as it was.
    if (summary.download.cancelled)
        return;
    if (!summary.saved()) {
        message(qs(jobs::backupNotSavedText(summary)));
        return;
    }
    message(qs(jobs::backupSavedText(summary.count(), native(path).toStdString(),
                                     jobs::Numbers::Grouped)));
}

// --- Restore -------------------------------------------------------------------------------

void DeviceMemory::chooseRestoreFile()
{
    if (isWorking())
        return;
    QFileDialog* dialog =
        fileDialog(m_dialogs, kRestoreCaption, false, QStringLiteral("Cópia de segurança (*.json)"),
                   QStringLiteral("json"));
    connect(dialog, &QFileDialog::fileSelected, this,
            [this](const QString& path) { restoreBackup(path); });
    dialog->open();
}

void DeviceMemory::restoreBackup(const QString& path)
{
    if (isWorking())
        return;
    // The whole file is checked before anything is sent.
    backup::Checked checked = backup::readBackup(path);
    // The file's problem is told before the connection is looked at, so a bad file is refused even
    // when disconnected.
    if (!checked.backup) {
        message(QStringLiteral("Cópia de segurança recusada: ") + checked.problem);
        return;
    }
    if (!session() || !m_connected) {
        message(QStringLiteral("Conecte-se à central para restaurar uma cópia de segurança."));
        return;
    }
    if (checked.backup->records.empty()) {
        message(QStringLiteral("A cópia de segurança não tem dispositivos: nada a restaurar."));
        return;
    }
    // Kept in a member because the answer comes later; the file is not read again after the
    // question.
    m_records = std::move(checked.backup->records);
    // Asking holds the place while the question is open, so that no second backup or restore gets
    // past isWorking().
    setJob(Job::Asking);
    m_window.messageBoxes().question(
        QStringLiteral("Restaurar %1 dispositivos na central?").arg(number(m_records.size())),
        kRestoreCaption, [this](bool yes) {
            // An answer that arrives when the question is no longer current does nothing.
            if (m_job != Job::Asking)
                return;
            if (!yes) {
                m_records.clear();
                setJob(Job::None);
                return;
            }
            // The link may have dropped while the question was open. The records are released and
            // the job goes back to None, as with a "no", so that a new attempt can start.
            if (!m_connected) {
                m_records.clear();
                setJob(Job::None);
                message(QStringLiteral("Sem conexão com a central: nada foi enviado."));
                return;
            }
            startRestore();
        });
}

void DeviceMemory::startRestore()
{
    setJob(Job::Restore);
    m_summary = {};
    // Set before the job reports anything, so that with 250 records the first text reads
    // "Restaurando 0 de 250 dispositivos...".
    m_shown.last = {jobs::Activity::Registering, 0, m_records.size()};

    m_progress = openJobProgress(m_dialogs, kRestoreCaption, QStringLiteral("dlRestauracao"),
                                 QStringLiteral("pbRestauracao"), int(m_records.size()),
                                 [this] { cancelRestore(); });
    m_cancel = m_progress->findChild<QPushButton*>(QStringLiteral("btCancelar"));
    showProgress();

    // The job gets the address of m_shown and showProgress() reads the same object, so it must
    // live as long as the job does.
    m_restore = std::make_unique<jobs::RestoreJob>(
        *m_session, m_records, true, nullptr,
        [this](const jobs::RestoreSummary& summary) { restoreFinished(summary); }, &m_shown);
    // The timer starts before the job: if the job ended inside start(), restoreFinished() would
    // still be the last to touch the timer and leave it stopped.
    m_progressTimer.start();
    m_restore->start();
}

void DeviceMemory::showProgress()
{
    // Needs both the dialog and the job; outside a restore the call does nothing.
    if (!m_progress || !m_restore)
        return;
    auto* bar = m_progress->findChild<QProgressBar*>();
    const jobs::Progress& shown = m_shown.last;
    if (shown.activity == jobs::Activity::Verifying) {
        m_progress->setLabelText(QStringLiteral("Verificando: lendo a lista da central..."));
        // A range of 0 to 0 makes the bar show activity without a percentage, as reading the list
        // back has no count to show.
        if (bar)
            bar->setRange(0, 0);
        if (m_cancel)
            m_cancel->setEnabled(false);
        return;
    }
    if (bar)
        bar->setValue(int(shown.done));
    m_progress->setLabelText(m_cancelling
                                 ? QStringLiteral("Cancelando: aguardando a resposta da central...")
                                 : QStringLiteral("Restaurando %1 de %2 dispositivos...")
                                       .arg(number(shown.done), number(shown.total)));
}

void DeviceMemory::cancelRestore()
{
    // Once the list is read again there is nothing left to cancel.
    if (m_job != Job::Restore || !m_restore || m_cancelling || m_restore->verifying())
        return;
    // Set before showProgress() so that the label changes at once, and it makes a second press
    // return early. It stays set until the job has been released.
    m_cancelling = true;
    if (m_cancel)
        m_cancel->setEnabled(false);
    showProgress();
    m_restore->cancel();
}

void DeviceMemory::restoreFinished(const jobs::RestoreSummary& summary)
{
    // Copied because the queued call below runs after the job's reference may have gone.
    m_summary = summary;
    m_progressTimer.stop();
    // Told from inside the job: it is let go of once it returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The job is destroyed while m_job is still Restore, so no new restore can start
            // before this one is out of the way.
            m_restore.reset();
            m_cancelling = false;
            endRestore();
        },
        Qt::QueuedConnection);
}

void DeviceMemory::endRestore()
{
    if (m_progress) {
        // Hidden at once but deleted later from the event loop, so that events still under way for
        // the dialog find it alive.
        m_progress->hide();
        m_progress->deleteLater();
    }
    m_progress = nullptr;
    // The button was found inside the dialog and goes with it, so its pointer is cleared too.
    m_cancel = nullptr;
    m_records.clear();
    // Back to None before the message, so that a new job is allowed by the time the outcome is
    // shown.
    setJob(Job::None);
    message(qs(jobs::restoreBoxText(m_summary, kDifferencesShown)));
}

} // namespace brevast::ui
