#pragma once

#include "frame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// The answers the tool understands: which command bytes and lengths exist, and the small
// decoders of each answer's fields. The reassembler and the dispatch both ask this table,
// so a frame the one cuts is a frame the other can route.
namespace brevast::protocol {

namespace command {
inline constexpr std::uint8_t EventReport = 0x04;     // 4, sent unasked
inline constexpr std::uint8_t DeviceCount = 0x07;     // 7
inline constexpr std::uint8_t SetClock = 0x0B;        // 11
inline constexpr std::uint8_t ReadClock = 0x0C;       // 12
inline constexpr std::uint8_t FireRelay = 0x0D;       // 13, never answered
inline constexpr std::uint8_t UpdateReceivers = 0x1D; // 29
inline constexpr std::uint8_t RemoteMode = 0x23;      // 35, never answered
inline constexpr std::uint8_t Presented42 = 0x2A;     // 42, sent unasked
inline constexpr std::uint8_t EndOfReading = 0x2B;    // 43, never answered
inline constexpr std::uint8_t Presented46 = 0x2E;     // 46, sent unasked
inline constexpr std::uint8_t Capture = 0x39;         // 57
inline constexpr std::uint8_t FreeId = 0x3B;          // 59
inline constexpr std::uint8_t DeviceRecord67 = 0x43;  // 67, sub-command 0x00 or 0x04
inline constexpr std::uint8_t ReadRecords = 0x46;     // 70
inline constexpr std::uint8_t LinkFingers = 0x4A;     // 74
} // namespace command

inline constexpr std::uint8_t kRegisterSubCommand = 0x00;
inline constexpr std::uint8_t kDeleteSubCommand = 0x04;

// The longest answer there is: the capture answer with a template.
inline constexpr std::size_t kLongestAnswer = 174;
inline constexpr std::size_t kCaptureShort = 7;

enum class Answer {
    EventReport,       // 0x04, 20 bytes
    DeviceCount,       // 0x07, 5
    ClockSet,          // 0x0B, 3
    Clock,             // 0x0C, 9
    ReceiverUpdate,    // 0x1D, 4
    PresentedDevice42, // 0x2A, 11
    PresentedDevice46, // 0x2E, 10
    Capture,           // 0x39, 7 or 174 (routed only while a capture waits)
    FreeId,            // 0x3B, 6
    Registration,      // 0x43 with 0x00 at offset 2, 5
    Deletion,          // 0x43 with 0x04 at offset 2, 5
    DeviceRecord,      // 0x46, 42
    LinkResult,        // 0x4A, 4
};

// The lengths a frame with this command byte can have, shortest first; empty for a
// command that has no answer. For command 67 the byte at offset 2 narrows it down once
// known: any sub-command but register and delete has no answer.
std::span<const std::size_t> answerLengths(std::uint8_t command,
                                           std::optional<std::uint8_t> item2 = std::nullopt);

// The dispatch rule a whole chunk matches by its command byte, its exact length and, for
// command 67, its sub-command. Offset 0 and the checksum are not examined. Whether a
// capture answer is wanted right now is the session's to decide.
std::optional<Answer> matchAnswer(std::span<const std::uint8_t> chunk);

// Answer decoders. Each takes the byte items of a chunk that matched its rule.

// Device count: offsets 2 and 3, high byte first.
int deviceCount(const ByteItems& items);

// Clock: day/month/year hour:minute:second, each field as its byte's two digits.
std::string clockText(const ByteItems& items);

// Receiver update: success for status 0x00, failure for any other.
std::string receiverUpdateMessage(const ByteItems& items);

// Status messages; no message for a status outside each table.
std::optional<std::string> registrationMessage(const ByteItems& items);
std::optional<std::string> deletionMessage(const ByteItems& items);
std::optional<std::string> linkMessage(const ByteItems& items);
inline constexpr std::string_view kRegistrationSuccess = "Dispositivo cadastrado com sucesso!";
inline constexpr std::string_view kDeletionSuccess = "Dispositivo apagado com sucesso!";
inline constexpr std::string_view kLinkSuccess = "Digitais vinculadas com sucesso!";
inline constexpr std::string_view kClockSetSuccess = "Data e Hora enviadas com sucesso!";
inline constexpr std::string_view kReceiversUpdated = "Receptores Atualizados com sucesso!";
inline constexpr std::string_view kBiometryFull = "Biometria cheia!";

// Free ID: the ID in decimal without leading zeros, or nothing when offsets 3 and 4 are
// both 0xFF ("Biometria cheia!").
std::optional<std::string> freeIdText(const ByteItems& items);

// A presented device: the entry of the registration type list to select, the serial and,
// for command 42, the counter. Nothing for a type outside the command's list.
struct PresentedDevice {
    int typeIndex = 0;
    std::string serial;
    std::optional<std::string> counter;
};
std::optional<PresentedDevice> presentedDevice42(const ByteItems& items);
std::optional<PresentedDevice> presentedDevice46(const ByteItems& items);

// A capture answer: either the ID the finger is already registered under (7 bytes), or
// its 169-byte template (174 bytes).
inline constexpr std::size_t kTemplateSize = 169;
struct CaptureAnswer {
    std::optional<int> registeredId;
    std::span<const std::uint8_t> templateBytes; // offsets 4 to 172 of the chunk
};
CaptureAnswer captureAnswer(const ByteItems& items);
// "Digital já cadastrada no ID 0012".
std::string alreadyRegisteredText(int id);

} // namespace brevast::protocol
