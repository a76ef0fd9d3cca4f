/*
 * Feeds a Qt table with journal reports read in pages through an id cursor. setFilter() empties
 * the state and reads the first page; fetchMore() extends the rows downwards from m_oldestId, and
 * takeNew() upwards from m_newestId. m_pages and m_firstRows run in parallel and m_rows is the sum
 * of the page sizes, so the three must change together. data() goes through entry() to turn a row
 * into a page and an offset, and reports() supplies that page from m_kept or by a new query.
 */
#include "history_table.h"

#include "text/plain.h"
#include "text/times.h"
#include "trace/trace_format.h"

#include <QDateTime>
#include <QFontDatabase>
#include <algorithm>

namespace brevast::ui {

namespace {

using Order = journal::Journal::Order;

QString qs(const std::string& text)
{
    return QString::fromStdString(text);
}

// The report's field a column shows, if it shows one.
const protocol::EventField* eventField(int column)
{
    using M = HistoryTableModel;
    // Only the count is checked here: the columns from Frame on must also stand in the order of
    // kEventFields, because a column's distance from Frame is its index there. Type, one past
    // Frame, reads kEventFields[1].
    static_assert(M::ColumnCount - M::Frame == int(protocol::kEventFields.size()));
    if (column < M::Frame || column >= M::ColumnCount)
        return nullptr;
    return &protocol::kEventFields[std::size_t(column - M::Frame)];
}

} // namespace

HistoryTableModel::HistoryTableModel(const journal::Journal& journal, QObject* parent)
    : QAbstractTableModel(parent), m_journal(journal),
      m_fixed(QFontDatabase::systemFont(QFontDatabase::FixedFont))
{
    setFilter({});
}

// Everything read under the old filter is dropped before the first query, because nextPage()
// continues from m_oldestId and a leftover id would skip the newest reports.
void HistoryTableModel::setFilter(const journal::Filter& filter)
{
    beginResetModel();
    m_filter = filter;
    m_pages.clear();
    m_firstRows.clear();
    m_kept.clear();
    m_rows = 0;
    m_newestId.reset();
    m_oldestId.reset();
    m_exhausted = false;
    m_matching = m_journal.count(m_filter);
    // addPage() reads the front and the back of its page, so an empty result must not reach it.
    if (std::vector<journal::Entry> first = nextPage(); !first.empty())
        addPage(std::move(first));
    endResetModel();
}

// With m_oldestId empty the query starts at the newest report. Exactly 1000 matches give a full
// page, so m_exhausted stays false until one more call returns nothing.
std::vector<journal::Entry> HistoryTableModel::nextPage()
{
    std::vector<journal::Entry> entries =
        m_journal.query(m_filter, Order::NewestFirst, kPageRows, m_oldestId);
    m_exhausted = entries.size() < std::size_t(kPageRows);
    return entries;
}

void HistoryTableModel::addPage(std::vector<journal::Entry> entries)
{
    const Page page{entries.front().id, int(entries.size())};
    if (!m_newestId)
        m_newestId = page.newestId;
    m_oldestId = entries.back().id;
    m_firstRows.push_back(m_rows);
    m_pages.push_back(page);
    m_rows += page.rows;
    keep(page.newestId, std::move(entries));
}

bool HistoryTableModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && !m_exhausted;
}

void HistoryTableModel::fetchMore(const QModelIndex& parent)
{
    if (parent.isValid() || m_exhausted)
        return;
    std::vector<journal::Entry> entries = nextPage();
    if (entries.empty())
        return;
    // The range is inclusive and must be announced before m_rows grows: with 1000 rows shown and
    // 250 read it is 1000 to 1249.
    beginInsertRows({}, m_rows, m_rows + int(entries.size()) - 1);
    addPage(std::move(entries));
    endInsertRows();
}

int HistoryTableModel::takeNew()
{
    // Read oldest first from the newest shown, a page at a time; only the pages' bounds and
    // the newest page's reports are kept, so a flood since the last look costs one page.
    std::vector<Page> fresh; // oldest first
    std::vector<journal::Entry> newest;
    std::optional<std::int64_t> oldestId;
    std::optional<std::int64_t> after = m_newestId;
    for (;;) {
        std::vector<journal::Entry> entries =
            m_journal.query(m_filter, Order::OldestFirst, kPageRows, after);
        if (entries.empty())
            break;
        if (!oldestId)
            oldestId = entries.front().id;
        after = entries.back().id;
        fresh.push_back({entries.back().id, int(entries.size())});
        const bool full = entries.size() == std::size_t(kPageRows);
        // Kept pages are newest first, like the rows. After 2300 new reports, fresh holds batches
        // of 1000, 1000 and 300, and newest only the last 300.
        std::reverse(entries.begin(), entries.end());
        newest = std::move(entries);
        if (!full)
            break;
    }
    if (fresh.empty())
        return 0;
    int added = 0;
    for (const Page& page : fresh)
        added += page.rows;

    beginInsertRows({}, 0, added - 1);
    // The oldest new rows belong just above the page on top: they join it while it stays
    // within a page, so that reports arriving one at a time do not make a page each.
    if (!m_pages.empty() && m_pages.front().rows + fresh.front().rows <= kPageRows) {
        // With 400 rows on top and 300 new ones the page grows to 700; with 900 on top the 300 get
        // a page of their own.
        Page& top = m_pages.front();
        const auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                       [&](const Kept& k) { return k.newestId == top.newestId; });
        // The search above needs the old id, so the page may take its new one only now.
        top.newestId = fresh.front().newestId;
        top.rows += fresh.front().rows;
        if (kept != m_kept.end() && fresh.size() == 1) {
            kept->entries.insert(kept->entries.begin(), std::make_move_iterator(newest.begin()),
                                 std::make_move_iterator(newest.end()));
            kept->newestId = top.newestId;
        } else if (kept != m_kept.end()) {
            m_kept.erase(kept);
        }
        fresh.erase(fresh.begin());
    }
    if (!fresh.empty())
        keep(fresh.back().newestId, std::move(newest));
    // Reversed, because fresh runs oldest first and m_pages newest first.
    m_pages.insert(m_pages.begin(), fresh.rbegin(), fresh.rend());
    m_newestId = after;
    if (!m_oldestId)
        m_oldestId = oldestId;
    m_rows += added;
    m_matching += added;
    // Rows added on top shift the first row of each older page.
    recountRows();
    endInsertRows();
    return added;
}

void HistoryTableModel::recountRows()
{
    m_firstRows.resize(m_pages.size());
    int row = 0;
    for (std::size_t i = 0; i < m_pages.size(); ++i) {
        m_firstRows[i] = row;
        row += m_pages[i].rows;
    }
}

void HistoryTableModel::keep(std::int64_t newestId, std::vector<journal::Entry> entries) const
{
    m_kept.push_front({newestId, std::move(entries)});
    if (m_kept.size() > kKeptPages)
        m_kept.pop_back();
}

// Leaves the page it returns at the front of m_kept, so that keep() drops the one unused for
// longest. The query leaves out the id it is given, hence newestId + 1: a page that starts at id
// 500 is read from 501 down and begins with 500.
const std::vector<journal::Entry>& HistoryTableModel::reports(const Page& page) const
{
    const auto kept = std::find_if(m_kept.begin(), m_kept.end(),
                                   [&](const Kept& k) { return k.newestId == page.newestId; });
    if (kept != m_kept.begin() && kept != m_kept.end())
        std::rotate(m_kept.begin(), kept, kept + 1);
    if (kept == m_kept.end())
        keep(page.newestId, m_journal.query(m_filter, Order::NewestFirst, std::size_t(page.rows),
                                            page.newestId + 1));
    return m_kept.front().entries;
}

// The pointer leads into m_kept, so it holds only until that page is dropped or changed; use it
// before asking for other rows.
const journal::Entry* HistoryTableModel::entry(int row) const
{
    if (row < 0 || row >= m_rows)
        return nullptr;
    // With first rows 0, 1000 and 2000, row 1500 finds 2000 and steps back to page 1, offset 500.
    // The first entry is 0, so there is a page to step back to for any valid row.
    const auto next = std::upper_bound(m_firstRows.begin(), m_firstRows.end(), row);
    const std::size_t page = std::size_t(next - m_firstRows.begin()) - 1;
    const std::vector<journal::Entry>& entries = reports(m_pages[page]);
    const std::size_t at = std::size_t(row - m_firstRows[page]);
    // Fewer when reports were deleted since the page was read (retention by brevast-cli).
    return at < entries.size() ? &entries[at] : nullptr;
}

int HistoryTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int HistoryTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HistoryTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    // Fonts are answered before entry() is called, so asking for them reads nothing from the
    // journal.
    if (role == Qt::FontRole && (index.column() == Received || index.column() == Frame))
        return m_fixed;
    if (role != Qt::DisplayRole)
        return {};
    const journal::Entry* report = entry(index.row());
    if (!report)
        return {};
    // Control characters would break a row's single line; the export keeps them as they came.
    return text::escapeControls(cellText(*report, index.column()));
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (section == Received)
        return QStringLiteral("Recebido em");
    if (section == Central)
        return QStringLiteral("Central");
    if (const protocol::EventField* field = eventField(section))
        return QString::fromUtf8(field->caption.data(), qsizetype(field->caption.size()));
    return {};
}

QString cellText(const journal::Entry& entry, int column)
{
    if (column == HistoryTableModel::Received)
        return QDateTime::fromMSecsSinceEpoch(entry.receivedUtcMs, Qt::LocalTime)
            .toString(QStringLiteral("dd/MM/yyyy HH:mm:ss.zzz"));
    if (column == HistoryTableModel::Central)
        return qs(entry.central);
    if (const protocol::EventField* field = eventField(column))
        return qs(entry.texts.*field->text);
    return {};
}

QString exportedText(const journal::Entry& entry, int column)
{
    return column == HistoryTableModel::Received ? text::isoLocal(entry.receivedUtcMs)
                                                 : cellText(entry, column);
}

} // namespace brevast::ui
