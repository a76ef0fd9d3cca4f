/*
 * Builds the window that lists the protocol's records in a table and writes them out as text, JSON
 * lines or a pcapng capture. The table model is built over the store and the command filter sits
 * between model and view, so a row on screen must be mapped back to the source before its record
 * is read. Pausing and clearing act on the store itself, not just on this view. File dialogs and
 * warnings are opened without blocking: the saving runs in their fileSelected handlers, and a
 * failed save comes back as a reason that warn() shows.
 */
#include "protocol_monitor.h"

#include "capture_recorder.h"
#include "tool_window.h"
#include "trace/trace_format.h"
#include "trace_store.h"
#include "trace_table.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace brevast::ui {

namespace {

const QString kTitle = QStringLiteral("Monitor do protocolo");
const QString kPauseCaption = QStringLiteral("Pausar");
const QString kContinueCaption = QStringLiteral("Continuar");
// The save handlers compare the dialog's selected filter with these strings, so the list offered
// and the comparison must use the same constants.
const QString kTextFilter = QStringLiteral("Texto (*.txt)");
const QString kJsonFilter = QStringLiteral("Linhas JSON (*.jsonl)");
const QString kCaptureFilter = QStringLiteral("Captura pcapng (*.pcapng)");
const QString kRecordCaption = QStringLiteral("Gravar captura...");
const QString kStopRecordingCaption = QStringLiteral("Parar gravação");
const QString kSizeKey = QStringLiteral("monitor/tamanho");
const QSize kFirstSize(960, 420);

// Groups the digits the Brazilian way whatever the system's locale is: 12345 becomes "12.345".
QString number(std::uint64_t value)
{
    return QLocale(QLocale::Portuguese, QLocale::Brazil).toString(qulonglong(value));
}

} // namespace

// The signals are connected before the state is taken over from the store at the end, since that
// last step relies on them.
ProtocolMonitor::ProtocolMonitor(TraceStore& store, CaptureRecorder* recorder, QWidget* parent)
    : QWidget(parent, Qt::Window), m_store(store), m_model(new TraceTableModel(store, this)),
      m_filter(new CommandFilter(this)), m_table(new QTableView(this)),
      m_pause(toolButton("btPausar", kPauseCaption, this)), m_commands(new QComboBox(this)),
      m_notice(new QLabel(this)), m_recorder(recorder)
{
    setObjectName(QStringLiteral("fmMonitor"));
    setWindowTitle(kTitle);

    m_pause->setCheckable(true);
    connect(m_pause, &QPushButton::toggled, this, &ProtocolMonitor::setPaused);
    QPushButton* clear = toolButton("btLimpar", QStringLiteral("Limpar"), this);
    // This empties the store, so whatever else reads it loses the lines too.
    connect(clear, &QPushButton::clicked, &m_store, &TraceStore::clear);

    auto* commandCaption = new QLabel(QStringLiteral("Comando:"), this);
    m_commands->setObjectName(QStringLiteral("cbComando"));
    // -1 stands for no command: the handler below treats a negative value as no filter, and
    // setCommandFilter() looks up the same value to select this entry.
    m_commands->addItem(QStringLiteral("Todos"), -1);
    for (const protocol::CommandRow& row : protocol::commandTable())
        m_commands->addItem(QString::fromUtf8(row.name.data(), qsizetype(row.name.size())),
                            int(row.command));
    m_commands->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    commandCaption->setBuddy(m_commands);
    // activated comes only from the operator's choice, not from setCurrentIndex(), so
    // setCommandFilter() can move the combo box without being called again.
    connect(m_commands, &QComboBox::activated, this, [this](int entry) {
        const int command = m_commands->itemData(entry).toInt();
        setCommandFilter(command < 0 ? std::nullopt
                                     : std::optional(static_cast<protocol::Command>(command)));
    });

    QPushButton* copy = toolButton("btCopiar", QStringLiteral("Copiar"), this);
    connect(copy, &QPushButton::clicked, this, &ProtocolMonitor::copySelection);
    QPushButton* saveAs = toolButton("btSalvar", QStringLiteral("Salvar..."), this);
    connect(saveAs, &QPushButton::clicked, this, &ProtocolMonitor::chooseFileAndSave);
    QPushButton* saveCapture =
        toolButton("btSalvarCaptura", QStringLiteral("Salvar captura (pcapng)..."), this);
    connect(saveCapture, &QPushButton::clicked, this, [this] { chooseCaptureFile(false); });
    // Without a recorder m_record stays null. showRecording() uses both pointers unchecked, so it
    // is connected and called only in here, after the button exists.
    if (m_recorder) {
        m_record = toolButton("btGravarCaptura", kRecordCaption, this);
        connect(m_record, &QPushButton::clicked, this, [this] {
            // Stopping takes effect at once, while starting first needs a file. The caption is not
            // touched here: showRecording() sets it when the recorder reports a change.
            if (m_recorder->isRecording())
                m_recorder->stop();
            else
                chooseCaptureFile(true);
        });
        connect(m_recorder, &CaptureRecorder::changed, this, &ProtocolMonitor::showRecording);
        showRecording();
    }

    m_filter->setSourceModel(m_model);
    m_table->setObjectName(QStringLiteral("tbLinhas"));
    m_table->setModel(m_filter);
    setUpRowTable(m_table);
    // Column widths are measured from sample texts plus 16 pixels of margin, so they follow the
    // fonts in use. The bytes column has room for sixteen bytes at three characters each, 48 in
    // all.
    const QFontMetrics fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    const QFontMetrics plain = m_table->fontMetrics();
    m_table->setColumnWidth(TraceTableModel::Time,
                            fixed.horizontalAdvance(QStringLiteral("00:00:00.000")) + 16);
    m_table->setColumnWidth(TraceTableModel::Direction,
                            plain.horizontalAdvance(QStringLiteral("descartado")) + 16);
    m_table->setColumnWidth(TraceTableModel::Bytes,
                            fixed.horizontalAdvance(QStringLiteral("00 ").repeated(16)) + 16);
    m_table->setColumnWidth(TraceTableModel::Command,
                            plain.horizontalAdvance(QStringLiteral("Quantidade de dispositivos")) +
                                16);

    auto* copyKeys = new QAction(this);
    copyKeys->setShortcut(QKeySequence::Copy);
    // The shortcut works while the table or a child of it has the focus, and leaves the copy keys
    // alone in the rest of the window.
    copyKeys->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(copyKeys, &QAction::triggered, this, &ProtocolMonitor::copySelection);
    m_table->addAction(copyKeys);

    // Whether the view is at its end has to be read before the rows go in. With the bar at 50 of
    // 50, three more rows could make the maximum 53, and the same position would then look
    // scrolled up. A table too short to scroll has both at 0 and counts as following.
    connect(m_filter, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        const QScrollBar* bar = m_table->verticalScrollBar();
        m_following = bar->value() == bar->maximum();
    });
    connect(m_filter, &QAbstractItemModel::rowsInserted, this, &ProtocolMonitor::scrollIfFollowing);

    m_notice->setObjectName(QStringLiteral("lbDescartadas"));
    m_notice->setTextFormat(Qt::PlainText);
    connect(&m_store, &TraceStore::changed, this, &ProtocolMonitor::showNotice);

    auto* tools = new QHBoxLayout;
    tools->addWidget(m_pause);
    tools->addWidget(clear);
    tools->addSpacing(12);
    tools->addWidget(commandCaption);
    tools->addWidget(m_commands);
    tools->addStretch(1);
    tools->addWidget(copy);
    tools->addWidget(saveAs);
    // The captures on a row of their own, so the monitor can stay as narrow as before.
    auto* captures = new QHBoxLayout;
    captures->addStretch(1);
    captures->addWidget(saveCapture);
    if (m_record)
        captures->addWidget(m_record);
    auto* whole = new QVBoxLayout(this);
    whole->addLayout(tools);
    whole->addLayout(captures);
    whole->addWidget(m_table, 1);
    whole->addWidget(m_notice);

    // If the store is already held, this fires toggled, and setPaused() puts the right caption on
    // the button. If it is not, nothing fires and the caption given at creation holds.
    m_pause->setChecked(m_store.isHeld());
    showNotice();
    // The minimum comes from the layout, so this has to follow the adding of the widgets. A
    // remembered size smaller than that is raised to it.
    resize(rememberedSize(kSizeKey, kFirstSize).expandedTo(minimumSizeHint()));
    m_table->scrollToBottom();
}

ProtocolMonitor::~ProtocolMonitor() = default;

// Serves both the button and outside callers. Called with true while the button is up, it only
// presses the button; toggled then calls it again with the state matching, and that second pass
// sets the caption and holds the store. The button, caption and store so stay in step.
void ProtocolMonitor::setPaused(bool paused)
{
    if (m_pause->isChecked() != paused) {
        m_pause->setChecked(paused); // comes back here through toggled
        return;
    }
    m_pause->setText(paused ? kContinueCaption : kPauseCaption);
    m_store.setHeld(paused);
}

void ProtocolMonitor::setCommandFilter(std::optional<protocol::Command> command)
{
    // A command missing from the list gives -1 here, which leaves the combo box blank while the
    // filter still applies the command.
    const int entry = m_commands->findData(command ? int(*command) : -1);
    m_commands->setCurrentIndex(entry);
    m_filter->setCommand(command);
    m_table->scrollToBottom();
}

QString ProtocolMonitor::notice() const
{
    // isHidden() reports only whether the label itself was hidden. isVisible() would also be false
    // while the whole window is closed, and the notice would then wrongly read as empty.
    return m_notice->isHidden() ? QString() : m_notice->text();
}

void ProtocolMonitor::showNotice()
{
    const std::uint64_t dropped = m_store.dropped();
    // With nothing dropped, as after a count that went back to 0, the label keeps its old text but
    // is hidden, which is enough for notice() to return an empty string.
    m_notice->setVisible(dropped > 0);
    if (dropped > 0)
        m_notice->setText(QStringLiteral("Linhas mais antigas descartadas: %1 (ficam as %2 "
                                         "mais recentes)")
                              .arg(number(dropped), number(m_store.size())));
}

void ProtocolMonitor::scrollIfFollowing()
{
    if (m_following)
        m_table->scrollToBottom();
}

QString ProtocolMonitor::selectedText() const
{
    // The selection comes in no dependable order, so the source rows are sorted: picking row 7 and
    // then row 2 still gives 2 before 7. selectedRows() counts only rows selected across all their
    // columns.
    QList<int> rows;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows())
        rows << m_filter->mapToSource(index).row();
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    lines.reserve(rows.size());
    for (const int row : rows)
        lines << trace::textLine(m_model->record(row));
    return lines.join(u'\n');
}

void ProtocolMonitor::copySelection()
{
    // With no row selected the clipboard keeps what it had instead of being emptied.
    const QString text = selectedText();
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

bool ProtocolMonitor::save(const QString& path, Format format, QString* problem) const
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so every
    // early return leaves an existing file as it was. A table without rows gives an empty file and
    // counts as success.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (problem)
            *problem = file.errorString();
        return false;
    }
    for (int row = 0; row < m_filter->rowCount(); ++row) {
        const trace::Record& line =
            m_model->record(m_filter->mapToSource(m_filter->index(row, 0)).row());
        // The compact form has no line breaks of its own, which keeps each object on a single
        // line.
        QByteArray bytes = format == Format::JsonLines
                               ? QJsonDocument(trace::jsonLine(line)).toJson(QJsonDocument::Compact)
                               : trace::textLine(line).toUtf8();
        bytes += '\n';
        // The result is not checked for each line: QSaveFile remembers a failed write, and
        // commit() then returns false.
        file.write(bytes);
    }
    if (!file.commit()) {
        if (problem)
            *problem = file.errorString();
        return false;
    }
    return true;
}

void ProtocolMonitor::chooseFileAndSave()
{
    // Opened, not executed: the monitor and the main window go on while the operator picks.
    auto* dialog = new QFileDialog(this, QStringLiteral("Salvar linhas do monitor"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilters({kTextFilter, kJsonFilter});
    dialog->setDefaultSuffix(QStringLiteral("txt"));
    dialog->selectFile(QStringLiteral("monitor.txt"));
    // The default suffix is added only to a name typed without one, so it has to change along with
    // the chosen filter.
    connect(dialog, &QFileDialog::filterSelected, dialog, [dialog](const QString& filter) {
        const bool json = filter == kJsonFilter;
        dialog->setDefaultSuffix(json ? QStringLiteral("jsonl") : QStringLiteral("txt"));
    });
    // Either the filter or the name can ask for JSON: "a.json" is written as JSON lines even under
    // the text filter, and "a.txt" is too under the JSON filter.
    connect(dialog, &QFileDialog::fileSelected, this, [this, dialog](const QString& path) {
        const bool json = dialog->selectedNameFilter() == kJsonFilter ||
                          path.endsWith(QStringLiteral(".jsonl"), Qt::CaseInsensitive) ||
                          path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
        QString problem;
        if (!save(path, json ? Format::JsonLines : Format::Text, &problem))
            warn(QStringLiteral("Não foi possível salvar %1: %2")
                     .arg(QDir::toNativeSeparators(path), problem));
    });
    dialog->open();
}

bool ProtocolMonitor::saveCapture(const QString& path, QString* problem)
{
    // The kept events are replayed through a sink that appends its output here, so the buffer is
    // declared first and outlives the sink. The events come from the store, not the table, so the
    // command filter has no effect on a capture.
    QByteArray blocks;
    capture::CaptureSink sink([&blocks](std::span<const std::uint8_t> made) {
        blocks.append(reinterpret_cast<const char*>(made.data()), qsizetype(made.size()));
    });
    for (const capture::KeptEvent& kept : m_store.captured())
        sink.trace(capture::eventOf(kept));
    QSaveFile file(path);
    // A short write stops the chain before commit(), and the unfinished temporary file is then
    // discarded.
    if (file.open(QIODevice::WriteOnly) && file.write(blocks) == blocks.size() && file.commit())
        return true;
    if (problem)
        *problem = file.errorString();
    return false;
}

// One dialog serves both uses: with `recording` the chosen path goes to the recorder, otherwise
// the events held at the moment of choosing are written at once.
void ProtocolMonitor::chooseCaptureFile(bool recording)
{
    auto* dialog = new QFileDialog(this, recording ? QStringLiteral("Gravar captura")
                                                   : QStringLiteral("Salvar captura"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(kCaptureFilter);
    dialog->setDefaultSuffix(QStringLiteral("pcapng"));
    dialog->selectFile(QStringLiteral("brevast.pcapng"));
    connect(dialog, &QFileDialog::fileSelected, this, [this, recording](const QString& path) {
        const QString shown = QDir::toNativeSeparators(path);
        if (recording) {
            if (const std::optional<QString> problem = m_recorder->start(path))
                warn(QStringLiteral("Não foi possível gravar %1: %2").arg(shown, *problem));
            return;
        }
        QString problem;
        if (!saveCapture(path, &problem))
            warn(QStringLiteral("Não foi possível salvar %1: %2").arg(shown, problem));
    });
    dialog->open();
}

void ProtocolMonitor::showRecording()
{
    m_record->setText(m_recorder->isRecording() ? kStopRecordingCaption : kRecordCaption);
}

void ProtocolMonitor::warn(const QString& text)
{
    auto* box = new QMessageBox(QMessageBox::Warning, kTitle, text, QMessageBox::Ok, this);
    // The text carries a file path and a system's reason, which must not be read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

void ProtocolMonitor::hideEvent(QHideEvent* event)
{
    // Closing the window hides it, so the size is stored here for the next time the monitor is
    // built.
    rememberSize(kSizeKey, size());
    QWidget::hideEvent(event);
}

} // namespace brevast::ui
