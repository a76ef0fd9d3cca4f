#include "lists.h"

#include <QAbstractItemView>
#include <QMouseEvent>

namespace brevast::ui {

int UnitListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kUnits;
}

QVariant UnitListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= kUnits)
        return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return QString::number(index.row());
    return {};
}

FixedRowHeight::FixedRowHeight(int height, QObject* parent)
    : QStyledItemDelegate(parent), m_height(height)
{}

QSize FixedRowHeight::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return {QStyledItemDelegate::sizeHint(option, index).width(), m_height};
}

BlankAreaKeepsSelection::BlankAreaKeepsSelection(QAbstractItemView* list)
    : QObject(list), m_list(list), m_viewport(list->viewport())
{
    m_viewport->installEventFilter(this);
}

bool BlankAreaKeepsSelection::eventFilter(QObject* watched, QEvent* event)
{
    // The viewport outlives the list's own part in the list's destruction and is still sent
    // events then: nothing of the list is asked before a press is known to be one.
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    if (watched != m_viewport)
        return false;
    // The press still gives the list the keyboard focus: Qt does that before any filter runs.
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    return !m_list->indexAt(mouse->position().toPoint()).isValid();
}

} // namespace brevast::ui
