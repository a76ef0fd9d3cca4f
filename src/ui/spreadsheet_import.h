#pragma once

#include "import/rows.h"
#include "jobs/import.h"
#include "text/table.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

class QDialog;
class QLabel;
class QProgressDialog;
class QPushButton;
class QTableWidget;
class QWidget;

namespace brevast::connection {
class Session;
}

namespace brevast::ui {

class Tfprincipal;

// "Arquivo → Importar planilha...": a spreadsheet (CSV or .xlsx) read and checked by the
// registration page's rules (import::checkTable), shown in a preview window, and registered
// with an ImportJob in the same window-modal progress dialog as a restore, with one summary
// box at the end. "Cadastrar N dispositivos" stays disabled while any row is bad: the file is
// fixed and opened again.
class SpreadsheetImport : public QObject {
    Q_OBJECT

public:
    SpreadsheetImport(Tfprincipal& window, QWidget* dialogs);
    ~SpreadsheetImport() override;

    void bind(connection::Session& session);

    // The menu item: a file dialog, then openFile().
    void chooseFile();
    // Reads and checks the file and shows the preview (a box says why a file is refused).
    void openFile(const QString& path);
    // "Cadastrar N dispositivos".
    void registerRows();
    // "Salvar modelo...": a file dialog, then saveTemplate().
    void chooseTemplateFile();
    // The template at `path` (an .xlsx by its extension, else a CSV); a box says where.
    bool saveTemplate(const QString& path);

    bool isWorking() const { return m_job != nullptr; }
    QDialog* preview() const;
    QProgressDialog* progressDialog() const;

signals:
    void workingChanged(bool working);

private:
    void buildPreview();
    void showPreview(const QString& path);
    void enableRegister();
    void showProgress();
    void cancel();
    void finished(const jobs::ImportSummary& summary);

    Tfprincipal& m_window;
    QWidget* m_dialogs;
    connection::Session* m_session = nullptr;
    bool m_connected = false;

    std::optional<text::Table> m_table;
    import::Checked m_checked;

    QPointer<QDialog> m_preview;
    QLabel* m_file = nullptr;
    QLabel* m_counts = nullptr;
    QTableWidget* m_rows = nullptr;
    QPushButton* m_register = nullptr;

    struct Shown : jobs::ProgressView {
        void progress(const jobs::Progress& progress) override { last = progress; }
        jobs::Progress last;
    };
    std::unique_ptr<jobs::ImportJob> m_job;
    Shown m_shown;
    bool m_cancelling = false;
    QPointer<QProgressDialog> m_progress;
    QTimer m_progressTimer;
};

} // namespace brevast::ui
