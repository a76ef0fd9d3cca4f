#pragma once

#include <QAbstractListModel>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace brevast::ui {

// The unit list "0" to "9999": the entries are made when shown, so ten thousand of them
// cost the start-up nothing. The index of an entry is its unit number.
class UnitListModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kUnits = 10000;

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
};

// Rows of one fixed height, as the lists of the window have.
class FixedRowHeight : public QStyledItemDelegate {
    Q_OBJECT
public:
    FixedRowHeight(int height, QObject* parent);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_height;
};

// A press on a list's blank area, below its lines, is no pick: the list keeps its selection.
// Left to the list, such a press would clear it, and with it what the window shows and acts
// on for the selected line. Owned by the list; it watches the list's viewport.
class BlankAreaKeepsSelection : public QObject {
    Q_OBJECT
public:
    explicit BlankAreaKeepsSelection(QAbstractItemView* list);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractItemView* m_list;
    QObject* m_viewport;
};

} // namespace brevast::ui
