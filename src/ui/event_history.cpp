/*
 * Builds a window that lists journal entries through a table model, narrows them by filter fields
 * and writes the matching ones to a file. The fields act only when applyFilter() turns them into a
 * journal::Filter for the model, and an export copies that filter from the model, not from the
 * fields. Two timers drive the rest: one looks for new entries between show and hide, the other
 * runs an export page by page, with its state held in m_export from start to finish. Without a
 * readable journal there is no model, and the methods that need one do nothing.
 */
#include "event_history.h"

#include "history_table.h"
#include "journal/qt/journal_feed.h"
#include "text/csv.h"
#include "text/xlsx.h"
#include "tool_window.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>

namespace brevast::ui {

namespace {

const QString kTitle = QStringLiteral("Histórico de eventos");
// The constructor reads the size under this key and hideEvent() stores it there, so both must use
// the same one.
const QString kSizeKey = QStringLiteral("historico/tamanho");
const QSize kFirstSize(1180, 520);
const QString kDateTimeFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");
// In Brazilian number format the comma is the decimal mark, so spreadsheets set to that locale
// expect the semicolon between fields.
constexpr QChar kSeparator = u';';

QString number(qint64 value)
{
    // The locale is fixed, so the grouping does not follow the system settings: 12345 always comes
    // out as "12.345".
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(value);
}

QLineEdit* field(const char* name, const QString& placeholder, QWidget* parent)
{
    auto* made = new QLineEdit(parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setPlaceholderText(placeholder);
    made->setClearButtonEnabled(true);
    return made;
}

// A field left empty or holding only blanks gives no value, which leaves that criterion out of the
// filter instead of matching an empty text.
std::optional<std::string> text(const QLineEdit* edit)
{
    const QString typed = edit->text().trimmed();
    if (typed.isEmpty())
        return std::nullopt;
    return typed.toStdString();
}

} // namespace

// An export in progress: the file it fills, and where the listing goes on from.
struct EventHistory::Export {
    // For CSV the QSaveFile collects the rows and replaces the target only on commit(); destroying
    // it uncommitted discards them. For an .xlsx it is never opened and only carries the file
    // name.
    explicit Export(const QString& path) : file(path), xlsx(text::isXlsxName(path)) {}
    QSaveFile file;
    // An .xlsx is written whole at the end, from the rows kept here.
    bool xlsx;
    text::Table sheet;
    journal::Filter filter;
    // The id of the last entry already exported, empty before the first page. Paging by id rather
    // than by offset keeps the place when new entries are stored meanwhile.
    std::optional<std::int64_t> after;
    qint64 written = 0;
    qint64 total = 0;
};

EventHistory::EventHistory(const QString& journalPath, QWidget* parent)
    : QWidget(parent, Qt::Window), m_table(new QTableView(this)),
      m_useSince(new QCheckBox(QStringLiteral("De:"), this)), m_since(new QDateTimeEdit(this)),
      m_useUntil(new QCheckBox(QStringLiteral("Até:"), this)), m_until(new QDateTimeEdit(this)),
      m_serial(field("edSerial", QStringLiteral("todos"), this)),
      m_type(field("edTipo", QStringLiteral("todos"), this)),
      m_central(field("edCentral", QStringLiteral("HOST:PORTA"), this)),
      m_apply(toolButton("btFiltrar", QStringLiteral("Filtrar"), this)),
      m_clear(toolButton("btLimparFiltros", QStringLiteral("Limpar filtros"), this)),
      m_exportButton(toolButton("btExportar", QStringLiteral("Exportar CSV..."), this)),
      m_exportSheetButton(
          toolButton("btExportarPlanilha", QStringLiteral("Exportar planilha..."), this)),
      m_count(new QLabel(this)), m_notice(new QLabel(this))
{
    setObjectName(QStringLiteral("fmHistorico"));
    setWindowTitle(kTitle);
    m_count->setObjectName(QStringLiteral("lbQuantidade"));
    m_count->setTextFormat(Qt::PlainText);
    m_notice->setObjectName(QStringLiteral("lbAviso"));
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_useSince->setObjectName(QStringLiteral("cxDe"));
    m_useUntil->setObjectName(QStringLiteral("cxAte"));
    m_since->setObjectName(QStringLiteral("edDe"));
    m_until->setObjectName(QStringLiteral("edAte"));
    const QDate today = QDate::currentDate();
    m_since->setDateTime(QDateTime(today, QTime(0, 0)));
    m_until->setDateTime(QDateTime(today, QTime(23, 59, 59)));
    // Both dates start disabled and follow their check boxes. The values preset to today restrict
    // nothing until a box is ticked, because filterFromFields() looks at the box first.
    for (QDateTimeEdit* edit : {m_since, m_until}) {
        edit->setDisplayFormat(kDateTimeFormat);
        edit->setCalendarPopup(true);
        edit->setEnabled(false);
    }
    connect(m_useSince, &QCheckBox::toggled, m_since, &QWidget::setEnabled);
    connect(m_useUntil, &QCheckBox::toggled, m_until, &QWidget::setEnabled);

    connect(m_apply, &QPushButton::clicked, this, &EventHistory::applyFilter);
    for (QLineEdit* edit : {m_serial, m_type, m_central})
        connect(edit, &QLineEdit::returnPressed, this, &EventHistory::applyFilter);
    connect(m_clear, &QPushButton::clicked, this, &EventHistory::clearFilter);
    connect(m_exportButton, &QPushButton::clicked, this, [this] { chooseFileAndExport(false); });
    connect(m_exportSheetButton, &QPushButton::clicked, this,
            [this] { chooseFileAndExport(true); });

    // Only the interval is set here; showEvent() starts this timer and hideEvent() stops it, so a
    // hidden window does not query the journal for news.
    m_follow.setInterval(kFollowMs);
    connect(&m_follow, &QTimer::timeout, this, &EventHistory::takeNew);
    // An interval of 0 fires once per turn of the event loop, after the pending events, so each
    // page of an export lets the window respond before the next.
    m_exportStep.setInterval(0);
    connect(&m_exportStep, &QTimer::timeout, this, &EventHistory::exportStep);

    journal::Journal::Opened opened =
        journal::Journal::openForReading(journal::fileNameBytes(journalPath));
    // The table model keeps working on this journal, so the journal is stored in the member first
    // and the model is given the stored object. On failure m_model stays null, which is what the
    // other methods test.
    if (opened.journal) {
        m_journal = std::move(opened.journal);
        m_model = new HistoryTableModel(*m_journal, this);
    } else {
        m_notice->setText(journal::unavailableText(QString::fromStdString(opened.reason)));
        // The list type is spelled out because the controls are pointers to different classes,
        // from which no common element type could be deduced.
        for (QWidget* control :
             std::initializer_list<QWidget*>{m_useSince, m_useUntil, m_serial, m_type, m_central,
                                             m_apply, m_clear, m_exportButton, m_exportSheetButton})
            control->setEnabled(false);
    }
    setUpTable();
    setUpLayout();
    showCount();

    // This comes after setUpLayout() because the minimum size hint depends on the layout. It keeps
    // a remembered size that is too small from cutting off the controls.
    resize(rememberedSize(kSizeKey, kFirstSize).expandedTo(minimumSizeHint()));
}

// Defined here rather than in the header because unique_ptr can delete an Export only where that
// type is complete.
EventHistory::~EventHistory() = default;

void EventHistory::setUpTable()
{
    m_table->setObjectName(QStringLiteral("tbEventos"));
    m_table->setModel(m_model);
    setUpRowTable(m_table);

    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetrics plain = m_table->fontMetrics();
    // A column is as wide as its sample text in the given font plus 16 pixels. The frame sample,
    // for instance, is "00 " 17 times, 51 characters of the fixed-pitch font.
    const auto width = [&](int column, const QFontMetrics& metrics, const QString& sample) {
        m_table->setColumnWidth(column, metrics.horizontalAdvance(sample) + 16);
    };
    using M = HistoryTableModel;
    width(M::Received, fixed, QStringLiteral("00/00/0000 00:00:00.000"));
    width(M::Central, plain, QStringLiteral("255.255.255.255:65535"));
    width(M::Frame, fixed, QStringLiteral("00 ").repeated(17));
    width(M::Type, plain, QStringLiteral("Receptores não atualizados"));
    width(M::Serial, plain, QStringLiteral("Serial/Senha/ID"));
    width(M::DateTime, plain, QStringLiteral("00/00/00 00:00:00"));
    width(M::Device, plain, QStringLiteral("Receptor TAG Ativo - CAN 8"));
    width(M::Unit, plain, QStringLiteral("Unidade"));
    width(M::Block, plain, QStringLiteral("Bloco"));
    width(M::Output, plain, QStringLiteral("Saída"));

    if (!m_model)
        return;
    // New reports join at the top: rows being read further down stay where they are.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first) {
                // Remembered only when rows go in at the very top and the view is scrolled down. A
                // persistent index moves with its row: if 3 rows are put above row 40, it points
                // to row 43, and rowsInserted scrolls back to it. At scroll position 0 nothing is
                // remembered, so the new rows come into sight.
                m_topRow = first == 0 && m_table->verticalScrollBar()->value() > 0
                               ? QPersistentModelIndex(m_table->indexAt(QPoint(0, 0)))
                               : QPersistentModelIndex();
            });
    connect(m_model, &QAbstractItemModel::rowsInserted, this, [this] {
        if (m_topRow.isValid())
            m_table->scrollTo(m_topRow, QAbstractItemView::PositionAtTop);
        m_topRow = QPersistentModelIndex();
    });
}

void EventHistory::setUpLayout()
{
    const auto caption = [this](const QString& text, QWidget* buddy) {
        auto* label = new QLabel(text, this);
        label->setBuddy(buddy);
        return label;
    };
    auto* filters = new QHBoxLayout;
    filters->addWidget(m_useSince);
    filters->addWidget(m_since);
    filters->addWidget(m_useUntil);
    filters->addWidget(m_until);
    filters->addSpacing(8);
    filters->addWidget(caption(QStringLiteral("Serial:"), m_serial));
    filters->addWidget(m_serial, 1);
    filters->addWidget(caption(QStringLiteral("Tipo:"), m_type));
    filters->addWidget(m_type, 2);
    filters->addWidget(caption(QStringLiteral("Central:"), m_central));
    filters->addWidget(m_central, 1);
    filters->addWidget(m_apply);
    filters->addWidget(m_clear);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_count);
    bottom->addSpacing(12);
    bottom->addWidget(m_notice, 1);
    bottom->addWidget(m_exportButton);
    bottom->addWidget(m_exportSheetButton);

    auto* whole = new QVBoxLayout(this);
    whole->addLayout(filters);
    whole->addWidget(m_table, 1);
    whole->addLayout(bottom);
}

journal::Filter EventHistory::filterFromFields() const
{
    journal::Filter filter;
    // The field holds local time; the conversion gives milliseconds since the epoch in UTC, the
    // unit the filter compares in.
    if (m_useSince->isChecked())
        filter.sinceUtcMs = m_since->dateTime().toMSecsSinceEpoch();
    // The field shows whole seconds: the last one counts whole.
    if (m_useUntil->isChecked())
        filter.untilUtcMs = m_until->dateTime().toMSecsSinceEpoch() + 999;
    filter.serial = text(m_serial);
    filter.type = text(m_type);
    filter.central = text(m_central);
    return filter;
}

void EventHistory::applyFilter()
{
    if (!m_model)
        return;
    // The model takes the new filter before the count is shown, since showCount() asks the model
    // how many entries match.
    m_model->setFilter(filterFromFields());
    // Another set of reports: from its newest, wherever the last one was left.
    m_table->scrollToTop();
    showCount();
}

void EventHistory::clearFilter()
{
    // The dates themselves are kept, only their boxes are cleared. None of these changes refilters
    // on its own, so the single applyFilter() at the end does it once.
    m_useSince->setChecked(false);
    m_useUntil->setChecked(false);
    for (QLineEdit* edit : {m_serial, m_type, m_central})
        edit->clear();
    applyFilter();
}

void EventHistory::takeNew()
{
    // The label is refreshed only when entries actually joined, not at each tick of the timer.
    if (m_model && m_model->takeNew() > 0)
        showCount();
}

void EventHistory::showCount()
{
    const qint64 matching = m_model ? m_model->matching() : 0;
    m_count->setText(matching == 0   ? QStringLiteral("Nenhum evento")
                     : matching == 1 ? QStringLiteral("1 evento")
                                     : number(matching) + QStringLiteral(" eventos"));
}

QString EventHistory::countText() const
{
    return m_count->text();
}

QString EventHistory::notice() const
{
    return m_notice->text();
}

// --- Export ----------------------------------------------------------------------------------

void EventHistory::exportCsv(const QString& path)
{
    // One export at a time: a call made while another runs is ignored, without a message or an
    // exported() signal.
    if (!m_model || m_export)
        return;
    // Created before the file is opened, because finishExport() reads the path from m_export even
    // when opening fails.
    m_export = std::make_unique<Export>(path);
    if (!m_export->xlsx && !m_export->file.open(QIODevice::WriteOnly)) {
        finishExport(false, m_export->file.errorString());
        return;
    }
    // A copy taken at the start, so applying another filter during the export does not mix two
    // selections in one file.
    m_export->filter = m_model->filter();
    m_export->total = m_journal->count(m_export->filter);
    QStringList captions;
    for (int column = 0; column < HistoryTableModel::ColumnCount; ++column)
        captions << m_model->headerData(column, Qt::Horizontal).toString();
    if (m_export->xlsx) {
        m_export->sheet.rows.push_back({1, text::cellsOf(captions)});
    } else {
        // The byte-order mark tells a spreadsheet the text is UTF-8, so accents come out right.
        m_export->file.write(text::kUtf8ByteOrderMark);
        // The results of these writes are not looked at here: QSaveFile remembers a write error,
        // and commit() at the end then returns false.
        m_export->file.write(text::csvLine(captions, kSeparator));
    }
    m_exportButton->setEnabled(false);
    m_exportSheetButton->setEnabled(false);
    m_exportStep.start();
}

void EventHistory::exportStep()
{
    // This reference dies inside finishExport(), which destroys the Export, so each call to it
    // below must be the last use of e.
    Export& e = *m_export;
    const std::vector<journal::Entry> entries =
        m_journal->query(e.filter, journal::Journal::Order::NewestFirst, kExportRows, e.after);
    QByteArray lines;
    for (const journal::Entry& entry : entries) {
        QStringList fields;
        for (int column = 0; column < HistoryTableModel::ColumnCount; ++column)
            fields << exportedText(entry, column);
        // Rows are numbered from 1 and the captions took number 1, so the first entry, added when
        // the sheet holds one row, gets 2.
        if (e.xlsx)
            e.sheet.rows.push_back({int(e.sheet.rows.size()) + 1, text::cellsOf(fields)});
        else
            lines += text::csvLine(fields, kSeparator);
    }
    if (!entries.empty()) {
        e.after = entries.back().id;
        e.written += qint64(entries.size());
    }
    // An empty page passes, since writing no bytes returns 0. An error returns -1, and the target
    // file keeps its former content because nothing was committed.
    if (!e.xlsx && e.file.write(lines) != lines.size()) {
        finishExport(false, e.file.errorString());
        return;
    }
    // A full page means there may be more. With 2000 rows a page, 4500 entries end on the third
    // page of 500; exactly 4000 take a third, empty page to find the end.
    if (entries.size() == kExportRows) {
        // The total was counted when the export began and entries may have been stored before the
        // first page was read; taking the larger number avoids showing more written than the
        // total.
        m_notice->setText(QStringLiteral("Exportando: %1 de %2 eventos...")
                              .arg(number(e.written), number(std::max(e.total, e.written))));
        return;
    }
    if (e.xlsx) {
        if (const std::optional<QString> problem = text::writeXlsx(e.file.fileName(), e.sheet)) {
            finishExport(false, *problem);
            return;
        }
    } else if (!e.file.commit()) {
        finishExport(false, e.file.errorString());
        return;
    }
    finishExport(true, QStringLiteral("Exportados %1 eventos para %2")
                           .arg(number(e.written), QDir::toNativeSeparators(e.file.fileName())));
}

void EventHistory::finishExport(bool ok, const QString& text)
{
    // The timer must stop before m_export is reset, as exportStep() dereferences it unchecked. The
    // path is copied out first for the same reason, and `text` must not refer to anything inside
    // m_export.
    m_exportStep.stop();
    const QString path = QDir::toNativeSeparators(m_export->file.fileName());
    m_export.reset();
    m_exportButton->setEnabled(m_model != nullptr);
    m_exportSheetButton->setEnabled(m_model != nullptr);
    if (ok) {
        m_notice->setText(text);
    } else {
        m_notice->clear();
        auto* box =
            new QMessageBox(QMessageBox::Warning, kTitle,
                            QStringLiteral("Não foi possível exportar %1: %2").arg(path, text),
                            QMessageBox::Ok, this);
        // Plain text keeps a path or system message that contains markup characters from being
        // rendered as rich text.
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    }
    // Emitted last, when m_export is already empty, so a connected slot may start another export
    // at once.
    emit exported(ok, text);
}

void EventHistory::chooseFileAndExport(bool xlsx)
{
    // Opened, not executed: the history and the main window go on while the operator picks.
    auto* dialog = new QFileDialog(this, QStringLiteral("Exportar histórico de eventos"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    const QString suffix = xlsx ? QStringLiteral("xlsx") : QStringLiteral("csv");
    dialog->setNameFilters(
        {xlsx ? QStringLiteral("Planilha (*.xlsx)") : QStringLiteral("CSV (*.csv)")});
    dialog->setDefaultSuffix(suffix);
    dialog->selectFile(QStringLiteral("eventos.") + suffix);
    // `xlsx` only shapes the dialog's filter, suffix and suggested name. The format follows the
    // chosen name, so typing "eventos.csv" in the spreadsheet dialog still gives a CSV.
    connect(dialog, &QFileDialog::fileSelected, this, &EventHistory::exportCsv);
    dialog->open();
}

// --- Shown and hidden ----------------------------------------------------------------------

void EventHistory::showEvent(QShowEvent* event)
{
    // What came while it was hidden, then a look every so often.
    takeNew();
    if (m_model)
        m_follow.start();
    QWidget::showEvent(event);
}

void EventHistory::hideEvent(QHideEvent* event)
{
    // Only the search for new entries stops; an export under way has its own timer and runs on
    // while the window is hidden.
    m_follow.stop();
    rememberSize(kSizeKey, size());
    QWidget::hideEvent(event);
}

} // namespace brevast::ui
