/*
 * Feeds the broker from the journal through one stream per central and kind. Reports move from a
 * journal page to the in-flight map as pump() hands them over, and acknowledged() then advances
 * the stream's cursor and pumps again. A disconnect rewinds the streams to their cursors, so the
 * next connection reads the unacknowledged reports anew. Cursors move in memory and reach the
 * journal only when saveCursors() is called.
 */
#include "outbox.h"

namespace brevast::gateway {

using journal::Kind;

Outbox::Outbox(journal::Journal& journal, const std::vector<std::string>& centrals,
               std::string siteTopic, const Formatter& formatter, Send send)
    : m_journal(journal), m_formatter(formatter), m_send(std::move(send))
{
    for (const std::string& central : centrals) {
        for (const Kind kind : {Kind::Event, Kind::Presented}) {
            Stream stream;
            stream.central = central;
            stream.kind = kind;
            stream.topic =
                siteTopic + "/" + central + (kind == Kind::Event ? "/evento" : "/apresentado");
            // The list is complete after this loop and never changes size, so the indexes kept in
            // m_inFlight and m_next stay valid.
            m_streams.push_back(std::move(stream));
        }
    }
    for (const journal::Cursor& cursor : m_journal.cursors()) {
        // A cursor for a central that is no longer configured finds no stream and is passed over.
        if (Stream* stream = find(cursor.centralName, cursor.kind))
            stream->acknowledged = stream->sent = cursor.lastId;
    }
}

Outbox::Stream* Outbox::find(const std::string& central, Kind kind)
{
    for (Stream& stream : m_streams) {
        if (stream.central == central && stream.kind == kind)
            return &stream;
    }
    return nullptr;
}

const Outbox::Stream* Outbox::find(const std::string& central, Kind kind) const
{
    return const_cast<Outbox*>(this)->find(central, kind);
}

void Outbox::connected()
{
    // Starts from a clean state even if no loss was reported before: message ids of an old
    // connection mean nothing on a new one.
    disconnected();
    m_connected = true;
    pump();
}

void Outbox::disconnected()
{
    m_connected = false;
    m_inFlight.clear();
    for (Stream& stream : m_streams) {
        stream.sent = stream.acknowledged;
        stream.page.clear();
        stream.unacknowledged.clear();
        stream.maybeMore = true;
    }
}

void Outbox::stored(const std::string& central, Kind kind)
{
    if (Stream* stream = find(central, kind))
        stream->maybeMore = true;
    pump();
}

void Outbox::acknowledged(int messageId)
{
    const auto found = m_inFlight.find(messageId);
    // An id that is not in the map, such as one from before a disconnect, is ignored.
    if (found == m_inFlight.end())
        return;
    const auto [index, id] = found->second;
    m_inFlight.erase(found);
    Stream& stream = m_streams[index];
    stream.unacknowledged.erase(id);
    // Reports are handed over in order: every one before the oldest still unacknowledged
    // is at the broker.
    const std::int64_t upTo =
        stream.unacknowledged.empty() ? stream.sent : *stream.unacknowledged.begin() - 1;
    if (upTo > stream.acknowledged) {
        stream.acknowledged = upTo;
        stream.saved = false;
    }
    pump();
}

// Queries only when the page is used up, so starting after sent can neither repeat nor skip a
// report. maybeMore spares a query on a stream known to be at its end.
bool Outbox::fill(Stream& stream)
{
    if (!stream.page.empty())
        return true;
    if (!stream.maybeMore)
        return false;
    if (stream.kind == Kind::Event) {
        journal::Filter filter;
        filter.centralName = stream.central;
        filter.afterId = stream.sent;
        for (const journal::Entry& entry :
             m_journal.query(filter, journal::Journal::Order::OldestFirst, kPage))
            stream.page.push_back({entry.id, m_formatter.event(entry)});
    } else {
        for (const journal::Presented& entry :
             m_journal.queryPresented(stream.central, stream.sent, kPage))
            stream.page.push_back({entry.id, m_formatter.presented(entry)});
    }
    // A journal that failed to answer is asked again at the next report or acknowledgement.
    stream.maybeMore = stream.page.size() == kPage || m_journal.failure().has_value();
    return !stream.page.empty();
}

void Outbox::pump()
{
    // A message acknowledged while this very loop hands over others is taken into account
    // by it.
    if (m_pumping)
        return;
    m_pumping = true;
    std::size_t idle = 0;
    // Streams take turns one report at a time, so a long backlog of one central does not hold up
    // the others. idle counts empty streams in a row: with two centrals there are four streams,
    // and four empty ones in succession end the loop.
    while (m_connected && !m_held && m_inFlight.size() < kWindow && idle < m_streams.size()) {
        const std::size_t index = m_next;
        m_next = (m_next + 1) % m_streams.size();
        Stream& stream = m_streams[index];
        if (!fill(stream)) {
            ++idle;
            continue;
        }
        idle = 0;
        const Ready& ready = stream.page.front();
        const std::optional<int> messageId = m_send(stream.topic, ready.payload);
        // Not taken: sent stays put and the report remains at the front of its page, so nothing is
        // skipped.
        if (!messageId)
            break;
        stream.sent = ready.id;
        stream.unacknowledged.insert(ready.id);
        m_inFlight[*messageId] = {index, ready.id};
        stream.page.pop_front();
    }
    m_pumping = false;
}

std::int64_t Outbox::waiting() const
{
    std::int64_t count = 0;
    for (const Stream& stream : m_streams) {
        if (stream.kind == Kind::Event) {
            journal::Filter filter;
            filter.centralName = stream.central;
            // Counted from the cursor and not from sent, so reports in flight are included.
            filter.afterId = stream.acknowledged;
            count += m_journal.count(filter);
        } else {
            count += m_journal.countPresented(stream.central, stream.acknowledged);
        }
    }
    return count;
}

std::optional<std::string> Outbox::saveCursors()
{
    std::vector<journal::Cursor> moved;
    for (const Stream& stream : m_streams) {
        if (!stream.saved)
            moved.push_back({stream.central, stream.kind, stream.acknowledged});
    }
    if (moved.empty())
        return std::nullopt;
    // On failure the saved flags stay false, and the next call tries the same cursors again.
    if (auto failure = m_journal.saveCursors(moved))
        return failure;
    for (Stream& stream : m_streams)
        stream.saved = true;
    return std::nullopt;
}

std::int64_t Outbox::acknowledgedUpTo(const std::string& central, Kind kind) const
{
    const Stream* stream = find(central, kind);
    return stream ? stream->acknowledged : 0;
}

} // namespace brevast::gateway
