#include "lists.h"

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

} // namespace brevast::ui
