/*
 * Takes a spreadsheet from a file to registered devices: it is read and checked, its rows are
 * previewed, and an import job then sends the records over the session. The accepted table and its
 * check results are kept in members, because the preview quotes cells from the one and
 * registration copies records from the other. A running job is followed by a timer that reads the
 * shared progress, and its end comes back through finished(). bind() has to be called before
 * anything can be registered, and enableRegister() is called again whenever a condition for the
 * button may have changed.
 */
#include "spreadsheet_import.h"

#include "import/sheet.h"
#include "import/sheet_file.h"
#include "job_progress.h"
#include "jobs/summary_texts.h"
#include "message_boxes.h"
#include "protocol/records.h"
#include "tfprincipal.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace brevast::ui {

namespace {

const QString kCaption = QStringLiteral("Importar planilha");
// Milliseconds between two refreshes of the progress window, which so redraws ten times a second
// however fast the job moves.
constexpr int kProgressMs = 100;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

QString number(std::size_t value)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(qulonglong(value));
}

// The order must match the header labels set in buildPreview(). Columns comes last, so its value
// is the number of columns, 8.
enum PreviewColumn { Line, Type, Serial, Counter, Unit, Block, Label, Reason, Columns };

// The dialog deletes itself when closed. The caller still has to connect fileSelected and open it.
QFileDialog* fileDialog(QWidget* parent, const QString& caption, bool save)
{
    auto* dialog = new QFileDialog(parent, caption);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setNameFilters(
        {QStringLiteral("Planilhas (*.xlsx *.csv)"), QStringLiteral("Todos os arquivos (*)")});
    dialog->setDefaultSuffix(QStringLiteral("xlsx"));
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    return dialog;
}

} // namespace

// The dialogs' parent widget also owns this object, so both go together. m_connected follows the
// window's signal, and each change updates the register button of a preview that is open.
SpreadsheetImport::SpreadsheetImport(Tfprincipal& window, QWidget* dialogs)
    : QObject(dialogs), m_window(window), m_dialogs(dialogs)
{
    m_progressTimer.setInterval(kProgressMs);
    connect(&m_progressTimer, &QTimer::timeout, this, &SpreadsheetImport::showProgress);
    connect(&window, &Tfprincipal::connectionShown, this, [this](bool connected) {
        m_connected = connected;
        enableRegister();
    });
}

SpreadsheetImport::~SpreadsheetImport() = default;

QDialog* SpreadsheetImport::preview() const
{
    return m_preview;
}

QProgressDialog* SpreadsheetImport::progressDialog() const
{
    return m_progress;
}

void SpreadsheetImport::bind(connection::Session& session)
{
    // Only the address is kept, and a job is given the session by reference, so the session must
    // outlive any import run over it.
    m_session = &session;
}

void SpreadsheetImport::chooseFile()
{
    QFileDialog* dialog = fileDialog(m_dialogs, kCaption, false);
    connect(dialog, &QFileDialog::fileSelected, this, &SpreadsheetImport::openFile);
    dialog->open();
}

void SpreadsheetImport::openFile(const QString& path)
{
    // While an import runs, a new file is ignored without a message, which keeps the preview and
    // the records of that run together.
    if (isWorking())
        return;
    import::SheetRead read = import::readSheetFile(path);
    import::Checked checked;
    if (read.table)
        checked = import::checkTable(*read.table);
    // The reason comes from the reader if there is no table, otherwise from the check. Only a
    // problem with the sheet as a whole stops here; single bad rows go on to the preview with
    // their reasons.
    const QString problem = read.table ? qs(checked.problem) : read.problem;
    if (!problem.isEmpty()) {
        m_window.messageBoxes().message(QStringLiteral("Planilha recusada: %1").arg(problem));
        return;
    }
    // Checked rows point into the table by index, so the two are replaced together. That happens
    // only once the file is accepted: a refused one leaves the earlier preview and its data
    // untouched.
    m_table = std::move(read.table);
    m_checked = std::move(checked);
    showPreview(path);
}

// Creates the widgets once for each preview window; showPreview() fills them and can refill them
// while the window stays open.
void SpreadsheetImport::buildPreview()
{
    m_preview = new QDialog(m_dialogs);
    m_preview->setObjectName(QStringLiteral("dlImportacao"));
    m_preview->setWindowTitle(kCaption);
    m_preview->setAttribute(Qt::WA_DeleteOnClose);
    auto* layout = new QVBoxLayout(m_preview);
    m_file = new QLabel(m_preview);
    m_file->setObjectName(QStringLiteral("lbArquivo"));
    m_file->setTextFormat(Qt::PlainText);
    layout->addWidget(m_file);
    m_rows = new QTableWidget(0, Columns, m_preview);
    m_rows->setObjectName(QStringLiteral("twLinhas"));
    m_rows->setHorizontalHeaderLabels({QStringLiteral("Linha"), QStringLiteral("Tipo"),
                                       QStringLiteral("Serial"), QStringLiteral("Contador/ID"),
                                       QStringLiteral("Unidade"), QStringLiteral("Bloco"),
                                       QStringLiteral("Identificação"), QStringLiteral("Motivo")});
    m_rows->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_rows->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_rows->verticalHeader()->hide();
    m_rows->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_rows);
    m_counts = new QLabel(m_preview);
    m_counts->setObjectName(QStringLiteral("lbContagem"));
    m_counts->setTextFormat(Qt::PlainText);
    m_counts->setWordWrap(true);
    layout->addWidget(m_counts);
    auto* buttons = new QDialogButtonBox(m_preview);
    // The caption is left empty because showPreview() writes it with the number of devices.
    m_register = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    m_register->setObjectName(QStringLiteral("btCadastrar"));
    QPushButton* model =
        buttons->addButton(QStringLiteral("Salvar modelo..."), QDialogButtonBox::ActionRole);
    model->setObjectName(QStringLiteral("btSalvarModelo"));
    QPushButton* close = buttons->addButton(QStringLiteral("Fechar"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("btFechar"));
    // The buttons are connected one by one and the box's accepted signal is not used, so
    // registering leaves the preview open.
    connect(m_register, &QPushButton::clicked, this, &SpreadsheetImport::registerRows);
    connect(model, &QPushButton::clicked, this, &SpreadsheetImport::chooseTemplateFile);
    connect(close, &QPushButton::clicked, m_preview, &QDialog::close);
    layout->addWidget(buttons);
    m_preview->resize(900, 480);
}

void SpreadsheetImport::showPreview(const QString& path)
{
    if (!m_preview)
        buildPreview();
    m_file->setText(QDir::toNativeSeparators(path));

    // Bad rows first, each with its reason; then the records as the device list shows them.
    std::vector<const import::CheckedRow*> order;
    // The list holds pointers into m_checked.rows, so m_checked must not change before the table
    // is filled. Within each group the sheet's order is kept: good, bad, good shows the second row
    // first, then the first and the third.
    for (const import::CheckedRow& row : m_checked.rows)
        if (row.bad())
            order.push_back(&row);
    for (const import::CheckedRow& row : m_checked.rows)
        if (!row.bad())
            order.push_back(&row);
    m_rows->setRowCount(int(order.size()));
    // A column the sheet does not have gives an empty text instead of an index.
    const auto cellText = [&](const import::CheckedRow& row, import::Column column) {
        const std::optional<std::size_t> at = m_checked.header[column];
        return at ? qs(text::cellOf(m_table->rows[row.tableRow], *at)) : QString();
    };
    for (int i = 0; i < int(order.size()); ++i) {
        const import::CheckedRow& row = *order[std::size_t(i)];
        QStringList texts(Columns);
        texts[Line] = QString::number(row.line);
        // A bad row shows the cells as they were typed, so the operator can find them in the
        // sheet. A good one is decoded from the record that will be sent, so the preview shows
        // what gets registered. Its reason stays empty.
        if (row.bad()) {
            texts[Type] = cellText(row, import::Column::Tipo);
            texts[Serial] = cellText(row, import::Column::SerialSenha);
            texts[Counter] = cellText(row, import::Column::ContadorId);
            texts[Unit] = cellText(row, import::Column::Unidade);
            texts[Block] = cellText(row, import::Column::Bloco);
            texts[Label] = cellText(row, import::Column::Identificacao);
            texts[Reason] = qs(row.reason);
        } else {
            const protocol::RecordTexts t = protocol::decodeRecord(row.record);
            texts[Type] = qs(t.tipo);
            texts[Serial] = qs(t.serial);
            texts[Counter] = qs(t.conta);
            texts[Unit] = qs(t.unid);
            texts[Block] = qs(t.bloco);
            texts[Label] = qs(t.label).trimmed();
        }
        for (int c = 0; c < Columns; ++c) {
            auto* item = new QTableWidgetItem(texts[c]);
            if (row.bad())
                item->setBackground(QColor(0xFF, 0xD6, 0xD6));
            // The table takes ownership of the item and deletes the one it replaces, so refilling
            // an open preview leaks nothing.
            m_rows->setItem(i, c, item);
        }
    }
    m_rows->resizeColumnsToContents();

    // With 340 good rows and 2 bad ones this reads "340 dispositivos a cadastrar; 2 linhas com
    // problema.", followed by the request to correct the sheet and open it again.
    QString counts = QStringLiteral("%1 dispositivos a cadastrar; %2 linhas com problema.")
                         .arg(number(m_checked.goodCount()), number(m_checked.badCount()));
    if (m_checked.badCount() > 0)
        counts += QStringLiteral(" Corrija a planilha e abra-a novamente.");
    if (!m_checked.header.ignored.empty()) {
        QStringList names;
        for (const std::string& name : m_checked.header.ignored)
            names << qs(name);
        counts += QStringLiteral("\nColunas ignoradas: ") + names.join(QStringLiteral(", "));
    }
    m_counts->setText(counts);
    m_register->setText(
        QStringLiteral("Cadastrar %1 dispositivos").arg(number(m_checked.goodCount())));
    enableRegister();
    m_preview->show();
    m_preview->raise();
}

void SpreadsheetImport::enableRegister()
{
    // A change of connection can arrive before any preview was built, when there is no button yet.
    if (!m_register)
        return;
    m_register->setEnabled(m_checked.ok() && !m_checked.rows.empty() && m_connected &&
                           !isWorking());
    m_register->setToolTip(m_connected ? QString()
                                       : QStringLiteral("Conecte-se à central para cadastrar."));
}

void SpreadsheetImport::registerRows()
{
    // These tests repeat most of the button's conditions for callers that do not go through it,
    // and add the session, which the button does not look at.
    if (isWorking() || !m_checked.ok() || !m_session || !m_connected)
        return;
    // The records are copied, not moved out of m_checked, because the preview may still be open
    // and is enabled again from the same data afterwards.
    std::vector<std::string> records;
    records.reserve(m_checked.rows.size());
    for (const import::CheckedRow& row : m_checked.rows)
        records.push_back(row.record);
    // The total is taken here and for the progress bar below before std::move hands the vector to
    // the job.
    m_shown.last = {jobs::Activity::Registering, 0, records.size()};
    m_progress =
        openJobProgress(m_preview ? static_cast<QWidget*>(m_preview) : m_dialogs, kCaption,
                        QStringLiteral("dlCadastroPlanilha"), QStringLiteral("pbCadastroPlanilha"),
                        int(records.size()), [this] { cancel(); });
    m_job = std::make_unique<jobs::ImportJob>(
        *m_session, std::move(records), nullptr,
        [this](const jobs::ImportSummary& summary) { finished(summary); }, &m_shown);
    emit workingChanged(true);
    enableRegister();
    showProgress();
    m_progressTimer.start();
    // Starting comes last: were the job to end at once, finished() would find the timer already
    // running and stop it. In the other order the timer would go on after the end.
    m_job->start();
}

// Called by the timer, and directly at the start and on cancel so that the text changes without
// waiting for the next tick. With 12 of 340 done it reads "Cadastrando 12 de 340 dispositivos...".
void SpreadsheetImport::showProgress()
{
    if (!m_progress)
        return;
    const jobs::Progress& shown = m_shown.last;
    if (auto* bar = m_progress->findChild<QProgressBar*>())
        bar->setValue(int(shown.done));
    m_progress->setLabelText(m_cancelling
                                 ? QStringLiteral("Cancelando: aguardando a resposta da central...")
                                 : QStringLiteral("Cadastrando %1 de %2 dispositivos...")
                                       .arg(number(shown.done), number(shown.total)));
}

void SpreadsheetImport::cancel()
{
    if (!m_job || m_cancelling)
        return;
    // Set before showProgress(), which picks its text by this flag, and it also makes a second
    // cancel do nothing. The job is only asked to stop: it is kept until finished() is called and
    // clears up.
    m_cancelling = true;
    if (auto* button = m_progress->findChild<QPushButton*>(QStringLiteral("btCancelar")))
        button->setEnabled(false);
    showProgress();
    m_job->cancel();
}

void SpreadsheetImport::finished(const jobs::ImportSummary& summary)
{
    m_progressTimer.stop();
    // The text is made now because the summary is only a reference, while the queued call below
    // runs later and destroys the job.
    const QString text = qs(jobs::importBoxText(summary));
    // Told from inside the job: it is let go of once it returned.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // The job, the cancel flag and the progress window are cleared before
            // workingChanged(false), so whoever hears that signal finds nothing left of the old
            // run. The result box comes last.
            m_job.reset();
            m_cancelling = false;
            if (m_progress) {
                m_progress->hide();
                m_progress->deleteLater();
            }
            m_progress = nullptr;
            emit workingChanged(false);
            enableRegister();
            m_window.messageBoxes().message(text);
        },
        Qt::QueuedConnection);
}

void SpreadsheetImport::chooseTemplateFile()
{
    // The parent is the preview while there is one, so the dialog opens over it and not behind it.
    QFileDialog* dialog = fileDialog(m_preview ? static_cast<QWidget*>(m_preview) : m_dialogs,
                                     QStringLiteral("Salvar modelo"), true);
    dialog->selectFile(QStringLiteral("modelo-cadastro.xlsx"));
    connect(dialog, &QFileDialog::fileSelected, this, &SpreadsheetImport::saveTemplate);
    dialog->open();
}

bool SpreadsheetImport::saveTemplate(const QString& path)
{
    // A returned value is the reason for a failure; no value means the template was written. The
    // operator gets a message either way, since the dialog's signal ignores the returned bool.
    if (const std::optional<QString> problem =
            import::writeSheetFile(path, import::templateTable(), import::templateChoices())) {
        m_window.messageBoxes().message(QStringLiteral("Modelo não salvo: %1").arg(*problem));
        return false;
    }
    m_window.messageBoxes().message(
        QStringLiteral("Modelo salvo em %1").arg(QDir::toNativeSeparators(path)));
    return true;
}

} // namespace brevast::ui
