#pragma once

#include "answers.h"
#include "frame.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The central's commands, one row each: what the tool sends, what comes back and how long
// to wait for it. The reassembler cuts frames by these rows' answer lengths, the dispatch
// routes and decodes by them, the session builds its requests and arms its timeouts from
// them, and the simulated central cuts requests by their lengths. Adding a command is a row
// here, its decoder (answers.h) and its handler in the session.
namespace brevast::protocol {

// In the table's order, which is by command byte.
enum class Command {
    NextRecord,        // the one-byte prompt 0x00 that asks for the next record of command 70
    EventReport,       // 4 (0x04), sent by the central unasked
    DeviceCount,       // 7 (0x07)
    SetClock,          // 11 (0x0B)
    ReadClock,         // 12 (0x0C)
    FireRelay,         // 13 (0x0D), never answered
    UpdateReceivers,   // 29 (0x1D)
    RemoteMode,        // 35 (0x23), never answered
    PresentedDevice42, // 42 (0x2A), sent by the central unasked
    EndOfReading,      // 43 (0x2B), never answered
    PresentedDevice46, // 46 (0x2E), sent by the central unasked
    Capture,           // 57 (0x39)
    FreeId,            // 59 (0x3B)
    Register,          // 67 (0x43), sub-command 0x00
    Delete,            // 67 (0x43), sub-command 0x04
    ReadRecords,       // 70 (0x46)
    LinkFingers,       // 74 (0x4A)
};

struct CommandRow {
    Command command;
    // The command byte, offset 1 of every frame of the command; the prompt has none.
    std::uint8_t code;
    // Offset 2, where two rows share a command byte and the dispatch tells them apart by it.
    std::optional<std::uint8_t> subCode;
    // Portuguese, as the protocol monitor and the trace show it.
    std::string_view name;
    // The request's frame text up to its fields; empty for a frame only the central sends.
    std::string_view request;
    // The request's length on the wire, checksum included.
    std::size_t requestLength;
    // The lengths of its answer, shortest first; empty when no answer is handled.
    std::span<const std::size_t> answerLengths;
    // The dispatch rule of its answer, and the answer's decoder.
    std::optional<Answer> answer;
    Decoded (*decode)(const ByteItems& items);
    // How long the exchange waits for the answer; zero when it waits for none. A capture
    // waits on its own timer; every other exchange on the one response timeout.
    std::chrono::seconds timeout;
};

// Every row, in the order of Command.
std::span<const CommandRow> commandTable();
const CommandRow& commandRow(Command command);
// The command byte of a row.
inline std::uint8_t codeOf(Command command)
{
    return commandRow(command).code;
}

// The row whose answer a frame starting with this command byte (and, when known, this byte
// at offset 2) is; nothing when no answer starts so.
const CommandRow* answerRow(std::uint8_t code, std::optional<std::uint8_t> item2 = std::nullopt);

// The lengths a frame with this command byte can have, shortest first; empty for a command
// that has no answer. For command 67 the byte at offset 2 narrows it down once known: any
// sub-command but register and delete has no answer.
std::span<const std::size_t> answerLengths(std::uint8_t code,
                                           std::optional<std::uint8_t> item2 = std::nullopt);

// The row a whole chunk is the answer of, by its command byte, its exact length and, for
// command 67, its sub-command. Offset 0 and the checksum are not examined. Whether a capture
// answer is wanted right now is the session's to decide.
const CommandRow* dispatchRow(std::span<const std::uint8_t> chunk);
// The dispatch rule the chunk matches.
std::optional<Answer> matchAnswer(std::span<const std::uint8_t> chunk);

// The frame text of a request: the row's text followed by its fields, which must make it
// the row's length (checksum left out); anything else is a fault of the caller and throws
// std::logic_error. Nothing is sent for a row that is never sent.
std::string requestText(Command command, std::string_view fields = {});

// The row a request frame belongs to: by its command byte and, for command 67, its
// sub-command; the lone byte 0x00 is the record prompt. Nothing for a frame that starts no
// request the tool sends.
const CommandRow* requestRow(std::span<const std::uint8_t> request);

// How long a request with this command byte at offset 1 is; nothing for a byte that starts
// no request. The prompt, which has no command byte, is not among them.
std::optional<std::size_t> requestLength(std::uint8_t code);

// The link request's size field: the four templates, two captures of each finger.
inline constexpr std::size_t kLinkTemplateBytes = 4 * kTemplateSize;

} // namespace brevast::protocol
