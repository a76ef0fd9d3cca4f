#pragma once

#include "protocol/commands.h"
#include "trace/trace_record.h"

#include <QAbstractTableModel>
#include <QFont>
#include <QSortFilterProxyModel>
#include <optional>

namespace brevast::ui {

class TraceStore;

// The store's lines as the monitor's table: "Hora", "Sentido", "Bytes", "Comando" and
// "Resumo". A row is the store's record; its texts are made when the view asks for them,
// so a hundred thousand lines cost their records and nothing more.
class TraceTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Time, Direction, Bytes, Command, Summary, ColumnCount };
    // The row's command as an int, or -1 for a line without one.
    static constexpr int kCommandRole = Qt::UserRole;

    explicit TraceTableModel(const TraceStore& store, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    const trace::Record& record(int row) const;

private:
    const TraceStore& m_store;
    QFont m_fixed;
};

// "enviado", "recebido", "descartado", "conexão" or "aviso": the "Sentido" column.
QString directionText(trace::Direction direction);

// The rows of one command, or every row.
class CommandFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void setCommand(std::optional<protocol::Command> command);
    std::optional<protocol::Command> command() const { return m_command; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    std::optional<protocol::Command> m_command;
};

} // namespace brevast::ui
