/*
 * Copies the connection's trace events into records that can be kept after the event is gone, and
 * makes records for warnings, which have no event behind them. A caller should ask isLine() first,
 * because recordOf() does not refuse raw reads and writes.
 */
#include "trace_record.h"

namespace brevast::trace {

namespace {

Direction directionOf(connection::TraceEvent::Kind kind)
{
    using Kind = connection::TraceEvent::Kind;
    // Raw kinds would come out as Link, so isLine() has to keep them away.
    switch (kind) {
    case Kind::Sent:
        return Direction::Sent;
    case Kind::Received:
        return Direction::Received;
    case Kind::GivenUp:
        return Direction::GivenUp;
    case Kind::Link:
    case Kind::RawWritten:
    case Kind::RawRead:
        break;
    }
    return Direction::Link;
}

} // namespace

bool isLine(const connection::TraceEvent& event)
{
    using Kind = connection::TraceEvent::Kind;
    return event.kind != Kind::RawWritten && event.kind != Kind::RawRead;
}

Record recordOf(const connection::TraceEvent& event)
{
    Record record;
    record.direction = directionOf(event.kind);
    record.time = event.time;
    record.bytes.assign(event.bytes.begin(), event.bytes.end());
    // Only the command is kept, not the pointer to its row.
    if (event.row)
        record.command = event.row->command;
    record.reason = event.reason;
    record.text = event.link;
    return record;
}

Record warningRecord(const connection::LocalTime& time, std::string text)
{
    Record record;
    record.direction = Direction::Warning;
    record.time = time;
    record.text = std::move(text);
    return record;
}

} // namespace brevast::trace
