#pragma once

#include "journal/journal.h"

#include <QPersistentModelIndex>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <memory>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace brevast::ui {

class HistoryTableModel;

// "Histórico de eventos": the event reports kept in the journal, newest first, read through
// a connection of its own that never writes. Filters by period, serial, type and central,
// the count of the reports that match, and "Exportar CSV..." and "Exportar planilha..."
// (.xlsx) of every one of them. While it
// is shown it looks for new reports a few times a second, so reports stored by this window
// or by another program appear at the top. Not modal; it remembers its size between runs.
class EventHistory : public QWidget {
    Q_OBJECT
public:
    // How often a shown history looks for new reports.
    static constexpr int kFollowMs = 500;
    // Reports written to the CSV file in one turn of the event loop.
    static constexpr std::size_t kExportRows = 2000;

    explicit EventHistory(const QString& journalPath, QWidget* parent = nullptr);
    ~EventHistory() override;

    // Shows the reports that match the filter fields ("Filtrar").
    void applyFilter();
    // Puts the reports stored since the newest shown at the top.
    void takeNew();

    // Writes every report that matches the filter in use, newest first, as CSV for a
    // spreadsheet in Portuguese: a UTF-8 byte-order mark, ";" between fields, the table's
    // captions on the first line, RFC 4180 quoting. A few thousand reports per turn of the
    // event loop, so the window and the session go on meanwhile; the file is replaced only
    // once it is whole. A name ending in ".xlsx" gets an .xlsx of text cells instead,
    // written at the end. `exported` tells the end.
    void exportCsv(const QString& path);
    bool isExporting() const { return m_export != nullptr; }

    // nullptr when the journal cannot be read.
    HistoryTableModel* model() const { return m_model; }
    QTableView* table() const { return m_table; }
    // "N eventos": how many match.
    QString countText() const;
    // The reason the journal cannot be read, or how the last export went.
    QString notice() const;

signals:
    // With the number of reports written, or the reason it failed.
    void exported(bool ok, const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Export;

    void setUpTable();
    void setUpLayout();
    journal::Filter filterFromFields() const;
    void clearFilter();
    void showCount();
    void exportStep();
    void finishExport(bool ok, const QString& text);
    void chooseFileAndExport(bool xlsx);

    std::unique_ptr<journal::Journal> m_journal;
    HistoryTableModel* m_model = nullptr;
    QTableView* m_table;
    QCheckBox* m_useSince;
    QDateTimeEdit* m_since;
    QCheckBox* m_useUntil;
    QDateTimeEdit* m_until;
    QLineEdit* m_serial;
    QLineEdit* m_type;
    QLineEdit* m_central;
    QPushButton* m_apply;
    QPushButton* m_clear;
    QPushButton* m_exportButton;
    QPushButton* m_exportSheetButton;
    QLabel* m_count;
    QLabel* m_notice;
    QTimer m_follow;
    // The row at the top of the view while reports are put above it.
    QPersistentModelIndex m_topRow;
    std::unique_ptr<Export> m_export;
    QTimer m_exportStep;
};

} // namespace brevast::ui
