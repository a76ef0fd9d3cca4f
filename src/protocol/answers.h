#pragma once

#include "event_report.h"
#include "frame.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// What the central's answers say. Each decoder takes the byte items of a chunk that the
// dispatch matched to its answer (commands.h says which), reads only the offsets its answer
// defines, and never looks at offset 0 or the checksum.
namespace brevast::protocol {

// The longest answer there is: the capture answer with a template.
inline constexpr std::size_t kLongestAnswer = 174;
inline constexpr std::size_t kCaptureShort = 7;

// The dispatch rules: which answer a received chunk is.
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

inline constexpr std::string_view kRegistrationSuccess = "Dispositivo cadastrado com sucesso!";
inline constexpr std::string_view kDeletionSuccess = "Dispositivo apagado com sucesso!";
inline constexpr std::string_view kLinkSuccess = "Digitais vinculadas com sucesso!";
inline constexpr std::string_view kClockSetSuccess = "Data e Hora enviadas com sucesso!";
inline constexpr std::string_view kReceiversUpdated = "Receptores Atualizados com sucesso!";
inline constexpr std::string_view kBiometryFull = "Biometria cheia!";

// The status bytes of the central's status answers (commands 29, 67 and 74), as the tool,
// the jobs and the simulated central name them. A byte means what its answer says it means.
namespace status {
inline constexpr std::uint8_t kSuccess = 0x00; // every status answer
// Registration (67 with 0x00) and deletion (67 with 0x04).
inline constexpr std::uint8_t kMemoryFull = 0x01;    // registration: "Memória do Tervane cheia!"
inline constexpr std::uint8_t kAlreadyExists = 0x02; // registration: the same delete key is held
inline constexpr std::uint8_t kNotFound = 0x03;      // deletion and link: no such record or ID
inline constexpr std::uint8_t kInvalidFrame = 0xFE;  // registration, deletion and link
// Link (74).
inline constexpr std::uint8_t kNoMasterAnswer = 0x04;  // "Sem resposta da Bio. Mestre!"
inline constexpr std::uint8_t kInvalidId = 0x05;       // "ID inválido!"
inline constexpr std::uint8_t kBadTemplateSize = 0xFF; // "Tamanho do Frame Digital inválido!"
} // namespace status

// --- The answers, decoded ----------------------------------------------------------------

// Command 7: the number of records in the central's memory (offsets 2 and 3, high first).
struct DeviceCountReply {
    int count = 0;
};

// Command 12: the clock as day/month/year hour:minute:second, each field its byte's two
// hexadecimal digits.
struct ClockReply {
    std::string text;
};

// A status answer (commands 11, 29, 67, 74): the status byte, whether it means success,
// and the message the tool shows for it; no message for a status outside its table.
struct StatusReply {
    std::uint8_t status = 0;
    bool success = false;
    std::optional<std::string> message;
};

// Command 59: the free fingerprint ID in decimal without leading zeros, or nothing when
// offsets 3 and 4 are both 0xFF ("Biometria cheia!").
struct FreeIdReply {
    std::optional<std::string> id;
};

// Commands 42 and 46: the entry of the registration type list to select, the serial and,
// for command 42, the counter.
struct PresentedDevice {
    int typeIndex = 0;
    std::string serial;
    std::optional<std::string> counter;
};
// Nothing for a type outside the command's list: the form ignores it.
struct PresentedReply {
    std::optional<PresentedDevice> device;
};

// Command 57: either the ID the finger is already registered under (7 bytes), or its
// 169-byte template (174 bytes).
inline constexpr std::size_t kTemplateSize = 169;
struct CaptureAnswer {
    std::optional<int> registeredId;
    std::span<const std::uint8_t> templateBytes; // offsets 4 to 172 of the chunk
};

// Command 70: one device record, as its record text (offsets 2 to 40).
struct RecordReply {
    std::string recordText;
};

// Whatever an answer decodes to. A capture's template views the chunk, so a decoded
// answer lives no longer than the chunk it came from: one dispatch.
using Decoded = std::variant<EventTexts, DeviceCountReply, ClockReply, StatusReply, FreeIdReply,
                             PresentedReply, CaptureAnswer, RecordReply>;

// --- Decoders, one per answer --------------------------------------------------------------

DeviceCountReply deviceCount(const ByteItems& items);
ClockReply clockReply(const ByteItems& items);
// Set clock: always a success.
StatusReply clockSetReply(const ByteItems& items);
// Receiver update: success for status 0x00, failure for any other; both have a message.
StatusReply receiverUpdateReply(const ByteItems& items);
StatusReply registrationReply(const ByteItems& items);
StatusReply deletionReply(const ByteItems& items);
StatusReply linkReply(const ByteItems& items);
FreeIdReply freeIdReply(const ByteItems& items);
PresentedReply presentedDevice42(const ByteItems& items);
PresentedReply presentedDevice46(const ByteItems& items);
CaptureAnswer captureAnswer(const ByteItems& items);
RecordReply recordReply(const ByteItems& items);

// "Digital já cadastrada no ID 0012": the prefix, then the ID in four decimal digits.
inline constexpr std::string_view kAlreadyRegistered = "Digital já cadastrada no ID ";
std::string alreadyRegisteredText(int id);

} // namespace brevast::protocol
