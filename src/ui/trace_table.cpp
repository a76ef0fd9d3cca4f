/*
 * Shows a TraceStore's lines as table rows without copying them, and narrows them to one command.
 * The store signals before and after each change, and the model passes each pair on as Qt's begin
 * and end calls, which keeps views and filter in step. data() makes a cell's text on request;
 * CommandFilter reads kCommandRole from it instead of the shown text.
 */
#include "trace_table.h"

#include "text/plain.h"
#include "trace/trace_format.h"
#include "trace_store.h"

#include <QFontDatabase>

namespace brevast::ui {

TraceTableModel::TraceTableModel(const TraceStore& store, QObject* parent)
    : QAbstractTableModel(parent), m_store(store),
      m_fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    // Qt takes the first and last row, both included: dropping 3 lines removes rows 0 to 2. The
    // store erases them only after this signal.
    connect(&store, &TraceStore::aboutToDropOldest, this,
            [this](int count) { beginRemoveRows({}, 0, count - 1); });
    connect(&store, &TraceStore::droppedOldest, this, [this] { endRemoveRows(); });
    connect(&store, &TraceStore::aboutToAppend, this, [this](int count) {
        // The new lines are not in the store yet, so the row count is the first one's index: 10
        // rows and 3 arriving give rows 10 to 12.
        const int first = rowCount();
        beginInsertRows({}, first, first + count - 1);
    });
    connect(&store, &TraceStore::appended, this, [this] { endInsertRows(); });
    connect(&store, &TraceStore::aboutToClear, this, [this] { beginResetModel(); });
    connect(&store, &TraceStore::cleared, this, [this] { endResetModel(); });
}

int TraceTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_store.size());
}

int TraceTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const trace::Record& TraceTableModel::record(int row) const
{
    // The row is not checked here, so callers pass one below rowCount(). The reference lasts only
    // as long as the store keeps that line.
    return m_store.at(std::size_t(row));
}

QVariant TraceTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const trace::Record& line = record(index.row());
    // An empty QVariant would read as 0 through toInt(), which could pass for a command; -1 keeps
    // lines without one apart.
    if (role == kCommandRole)
        return line.command ? int(*line.command) : -1;
    const int column = index.column();
    if (role == Qt::FontRole && (column == Time || column == Bytes))
        return m_fixed;
    // Frames reach hundreds of bytes and summaries run long: the whole text on hover, as
    // escaped rich text, which wraps where a plain tip would run off the screen and never
    // takes the central's text for markup.
    if (role == Qt::ToolTipRole && (column == Bytes || column == Summary)) {
        // Asking for the display text keeps tip and cell alike. An empty cell gives no tip rather
        // than an empty paragraph.
        const QString text = data(index, Qt::DisplayRole).toString();
        return text.isEmpty() ? QVariant()
                              : QVariant(QStringLiteral("<p>") + text.toHtmlEscaped() +
                                         QStringLiteral("</p>"));
    }
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case Time:
        return trace::timeText(line.time);
    case Direction:
        return directionText(line.direction);
    case Bytes:
        return trace::bytesText(line);
    case Command:
        return text::escapeControls(trace::description(line));
    case Summary:
        return trace::summary(line);
    default:
        return {};
    }
}

QVariant TraceTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case Time:
        return QStringLiteral("Hora");
    case Direction:
        return QStringLiteral("Sentido");
    case Bytes:
        return QStringLiteral("Bytes");
    case Command:
        return QStringLiteral("Comando");
    case Summary:
        return QStringLiteral("Resumo");
    default:
        return {};
    }
}

QString directionText(trace::Direction direction)
{
    switch (direction) {
    case trace::Direction::Sent:
        return QStringLiteral("enviado");
    case trace::Direction::Received:
        return QStringLiteral("recebido");
    case trace::Direction::GivenUp:
        return QStringLiteral("descartado");
    case trace::Direction::Link:
        return QStringLiteral("conexão");
    case trace::Direction::Warning:
        // Shares the return below, which also gives the function a result for a value outside the
        // enum.
        break;
    }
    return QStringLiteral("aviso");
}

void CommandFilter::setCommand(std::optional<protocol::Command> command)
{
    m_command = command;
    invalidateFilter();
}

bool CommandFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!m_command)
        return true;
    // Any column would do, as data() answers kCommandRole before it looks at the column.
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.data(TraceTableModel::kCommandRole).toInt() == int(*m_command);
}

} // namespace brevast::ui
