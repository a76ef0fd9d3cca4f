#pragma once

#include "connection/ports.h"
#include "protocol/commands.h"
#include "protocol/frame.h"
#include "protocol/reassembler.h"

#include <cstddef>
#include <optional>
#include <string>

// One line of the protocol's trace, kept: the monitor holds many thousands of them and
// formats a line's texts only when it is shown; --trace writes each as it happens.
namespace brevast::trace {

enum class Direction {
    Sent,     // ">" a frame handed to the link
    Received, // "<" a frame cut from the received stream
    GivenUp,  // "x" a run of received bytes given up
    Link,     // "*" a change of the link
    Warning,  // "!" a warning of the toolkit underneath
};

struct Record {
    Direction direction = Direction::Link;
    connection::LocalTime time;
    protocol::Bytes bytes;
    // The command of a frame sent or received, where the table knows it.
    std::optional<protocol::Command> command;
    protocol::Reassembler::GiveUp reason = protocol::Reassembler::GiveUp::UnknownStart;
    // A link change or a warning, as its text.
    std::string text;
    // Bytes of a long run given up that were not kept with it: a store that keeps many lines
    // keeps only a run's first bytes, and the run was bytes.size() + omitted long.
    std::size_t omitted = 0;
};

// Whether the event is a line of the trace: the link's raw writes and reads are a capture's,
// not lines.
bool isLine(const connection::TraceEvent& event);
Record recordOf(const connection::TraceEvent& event);
Record warningRecord(const connection::LocalTime& time, std::string text);

} // namespace brevast::trace
