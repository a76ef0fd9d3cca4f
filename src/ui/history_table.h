#pragma once

#include "journal/journal.h"

#include <QAbstractTableModel>
#include <QFont>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace brevast::ui {

// The journal's reports that match a filter, newest first, as the history's table: the time
// of receipt, the central and the nine texts of the "Eventos" page.
//
// A journal may hold millions of reports, so rows come in pages, fetched when the view
// scrolls to the end of what it has (canFetchMore/fetchMore), each page the next ones after
// the oldest shown (keyset: by id, never by offset). A page is remembered by its newest id
// and its number of rows only; the reports themselves are kept for a few pages at a time
// and read again when the view comes back to them, so scrolling to the end of a million
// rows costs the memory of a few pages, not of a million reports.
//
// Reports stored after the newest shown join at the top when takeNew() is called.
class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column {
        Received,
        Central,
        Frame,
        Type,
        Serial,
        DateTime,
        Device,
        Unit,
        Block,
        Output,
        Battery,
        ColumnCount
    };
    static constexpr int kPageRows = 1000;
    // Pages whose reports are kept; the view shows rows of at most two at once.
    static constexpr std::size_t kKeptPages = 4;

    explicit HistoryTableModel(const journal::Journal& journal, QObject* parent = nullptr);

    // Shows the reports that match, from the newest: the rows, their count and the first
    // page are read again.
    void setFilter(const journal::Filter& filter);
    const journal::Filter& filter() const { return m_filter; }
    // How many reports match: counted when the filter was set, plus those taken in since.
    std::int64_t matching() const { return m_matching; }
    // Puts the matching reports stored since the newest shown at the top; returns how many.
    int takeNew();

    // The report of a row; nullptr when it is no longer in the journal.
    const journal::Entry* entry(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    struct Page {
        std::int64_t newestId; // its rows are the matching reports from this id down
        int rows;
    };
    struct Kept {
        std::int64_t newestId;
        std::vector<journal::Entry> entries;
    };

    // The page after the oldest row read; a short one is the last.
    std::vector<journal::Entry> nextPage();
    void addPage(std::vector<journal::Entry> entries);
    const std::vector<journal::Entry>& reports(const Page& page) const;
    void keep(std::int64_t newestId, std::vector<journal::Entry> entries) const;
    void recountRows();

    const journal::Journal& m_journal;
    journal::Filter m_filter;
    std::int64_t m_matching = 0;
    std::vector<Page> m_pages;    // newest first
    std::vector<int> m_firstRows; // each page's first row
    int m_rows = 0;
    std::optional<std::int64_t> m_newestId;
    std::optional<std::int64_t> m_oldestId;
    bool m_exhausted = false;
    // Most recently used first.
    mutable std::deque<Kept> m_kept;
    QFont m_fixed;
};

// The text of a cell: the time of receipt in local time with milliseconds, the central, or
// one of the nine texts as received.
QString cellText(const journal::Entry& entry, int column);
// The same in the CSV export, a file read elsewhere and later: the time of receipt in ISO
// 8601 with its UTC offset.
QString exportedText(const journal::Entry& entry, int column);

} // namespace brevast::ui
