/*
 * Builds the text of a Lua script in one pass: first constants and lookup tables held in a local
 * table `T`, then the fixed Lua code that follows them. Small helpers turn C++ values into Lua
 * source: string literals, hex numbers, lists and sets. The command table is walked once, and each
 * row adds to the answers, the requests or both. Message and type tables are not copied from a
 * list but found by running a row's decoder on a made-up frame for each of the 256 byte values.
 * Nothing is kept between calls.
 */
#include "dissector.h"

#include "backup/backup_file.h"
#include "connection/ports.h"
#include "dissector_code.h"
#include "protocol/answers.h"
#include "protocol/commands.h"
#include "protocol/event_report.h"
#include "protocol/reassembler.h"
#include "protocol/records.h"
#include "trace/trace_format.h"

#include <cstdio>
#include <map>
#include <optional>
#include <span>
#include <sstream>
#include <variant>

namespace brevast::cli {

namespace {

namespace p = protocol;

// The central's port, where Wireshark takes the protocol without being told.
constexpr int kCentralPort = 9000;

// A Lua string literal.
std::string lua(std::string_view text)
{
    // Quotes and backslashes get a backslash, control bytes a decimal escape, and the rest passes
    // unchanged, so UTF-8 text stays readable in the script.
    std::string out = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 would be negative and pass the test for
        // control characters below.
        const auto code = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (code < 0x20 || code == 0x7F) {
            char escaped[8];
            // Three digits are needed: Lua reads up to three after the backslash, so a line feed
            // followed by "5" must be \0105, as \105 would be the letter "i".
            std::snprintf(escaped, sizeof escaped, "\\%03u", code);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string lua(const QString& text)
{
    return lua(text.toStdString());
}

std::string hex(int value)
{
    // At least two digits, so 10 gives 0x0A. The buffer has room for five digits, and a longer
    // number would be cut.
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// The answer's dispatch rule as the dissector's decoders name it, and which decoder reads it.
struct Rule {
    const char* name;
    const char* decoder;
};
Rule ruleOf(p::Answer answer)
{
    // There is no default label, so a compiler that checks enum switches can point out an answer
    // without a case. Such a value would come out as LinkResult, read as a status.
    switch (answer) {
    case p::Answer::EventReport:
        return {"EventReport", "EventReport"};
    case p::Answer::DeviceCount:
        return {"DeviceCount", "DeviceCount"};
    case p::Answer::ClockSet:
        return {"ClockSet", "Status"};
    case p::Answer::Clock:
        return {"Clock", "Clock"};
    case p::Answer::ReceiverUpdate:
        return {"ReceiverUpdate", "Status"};
    case p::Answer::PresentedDevice42:
        return {"PresentedDevice42", "Presented"};
    case p::Answer::PresentedDevice46:
        return {"PresentedDevice46", "Presented"};
    case p::Answer::Capture:
        return {"Capture", "Capture"};
    case p::Answer::FreeId:
        return {"FreeId", "FreeId"};
    case p::Answer::Registration:
        return {"Registration", "Status"};
    case p::Answer::Deletion:
        return {"Deletion", "Status"};
    case p::Answer::DeviceRecord:
        return {"DeviceRecord", "DeviceRecord"};
    case p::Answer::LinkResult:
        break;
    }
    return {"LinkResult", "Status"};
}

// The row's shortest answer with `value` at `offset`, decoded by the row's own decoder: the
// dissector's tables of status messages and presented types are what the decoders say of
// every value.
p::Decoded probe(const p::CommandRow& row, std::size_t offset, std::uint8_t value)
{
    // The other bytes stay zero, the checksum included, so the decoder is called directly and not
    // through the reassembler. The row needs a decoder and at least one answer length, and
    // `offset` must lie inside the shortest one.
    p::Bytes frame(row.answerLengths.front(), 0);
    frame[1] = row.code;
    if (row.subCode)
        frame[2] = *row.subCode;
    // Written last, so at offset 2 it takes the place of a sub-code.
    frame[offset] = value;
    return row.decode(*p::ByteItems::from(frame));
}

// A status answer's message by its status byte, the one before the checksum. Where every
// byte has a message, the most common one is "other" and only the rest are listed.
std::string statusTable(const p::CommandRow& row)
{
    std::map<int, std::string> messages;
    std::map<std::string, int> uses;
    for (int value = 0; value < 256; ++value) {
        // std::get throws if the decoder returns another kind of reply, so only rows that ruleOf
        // gives the "Status" decoder may come here.
        const auto reply = std::get<p::StatusReply>(
            probe(row, row.answerLengths.front() - 2, static_cast<std::uint8_t>(value)));
        if (reply.message) {
            messages[value] = *reply.message;
            ++uses[*reply.message];
        }
    }
    std::string other;
    // With even one byte lacking a message, `other` stays empty and every message is listed; the
    // missing bytes are then nil in Lua. If 0x00 gives "A", 0x01 gives "B" and the other 254 give
    // "C", the result is { [0x00] = "A", [0x01] = "B", other = "C", }.
    if (messages.size() == 256) {
        for (const auto& [message, count] : uses) {
            // On a tie the message first in sort order stays, which keeps the output the same from
            // run to run.
            if (other.empty() || count > uses[other])
                other = message;
        }
    }
    std::string out = "{";
    for (const auto& [value, message] : messages) {
        if (message != other)
            out += " [" + hex(value) + "] = " + lua(message) + ",";
    }
    if (!other.empty())
        out += " other = " + lua(other) + ",";
    return out + " }";
}

// A presented device's type list index by its type byte (offset 2); none are ignored.
std::string presentedTable(const p::CommandRow& row)
{
    std::string out = "{";
    for (int value = 0; value < 256; ++value) {
        const auto reply =
            std::get<p::PresentedReply>(probe(row, 2, static_cast<std::uint8_t>(value)));
        // An ignored type gets no entry, so looking it up in Lua gives nil.
        if (reply.device)
            out += " [" + hex(value) + "] = " + std::to_string(reply.device->typeIndex) + ",";
    }
    return out + " }";
}

// Lua numbers unkeyed entries from 1. With `first` 0 only the first entry gets a key: a, b, c
// become { [0] = "a", "b", "c", }, and b is still at 1, as in the C++ array. `first` must be 0 or
// 1.
template <class Texts> std::string list(const Texts& texts, int first = 1)
{
    std::string out = "{";
    int index = first;
    for (const auto& text : texts) {
        out += (index == 0 ? " [0] = " : " ") + lua(text) + ",";
        ++index;
    }
    return out + " }";
}

// A Lua set: the types are keys, so membership is one lookup and not a search.
template <std::size_t N> std::string typeSet(const std::array<int, N>& types)
{
    std::string out = "{";
    for (const int type : types)
        out += " [" + std::to_string(type) + "] = true,";
    return out + " }";
}

bool carriesRecord(const p::CommandRow& row)
{
    // `request` spells each byte with two characters. With 4 characters, a row carries a record
    // when its request is 2 + kRecordBytes + 1 bytes long.
    return row.requestLength == row.request.size() / 2 + p::kRecordBytes + 1;
}

} // namespace

// The tables must come before the code: `T` is a Lua local, visible only to what follows its
// declaration.
std::string wiresharkDissector()
{
    std::ostringstream t;
    t << "-- Brevast: Wireshark dissector for the protocol of the Tervane IP access-control\n"
         "-- central (Lua, Wireshark 4.0). Made by `brevast-cli dissector` from Brevast's\n"
         "-- command table; install it where Wireshark loads Lua plugins (Linux:\n"
         "-- ~/.local/lib/wireshark/plugins/, Windows: %APPDATA%\\Wireshark\\plugins\\).\n\n"
         "local T = {}\n";
    t << "T.PORT = " << kCentralPort << "\n";
    // count() gives the number in the duration's own unit, so kQuietLimit has to be in
    // milliseconds for the Lua name to hold.
    t << "T.QUIET_LIMIT_MS = " << p::Reassembler::kQuietLimit.count() << "\n";
    t << "T.MAX_WAITING = " << p::Reassembler::kMaxWaiting << "\n";
    t << "T.CAPTURE_CODE = " << hex(p::codeOf(p::Command::Capture)) << "\n";
    t << "T.CAPTURE_SHORT = " << p::kCaptureShort << "\n";
    t << "T.TEMPLATE_BYTES = " << p::kTemplateSize << "\n";
    t << "T.RECORD_BYTES = " << p::kRecordBytes << "\n";
    t << "T.PROMPT_NAME = " << lua(p::commandRow(p::Command::NextRecord).name) << "\n";

    // The answers by command byte, and the requests the tool sends.
    std::map<int, std::string> answers;
    // Both maps are sorted by command byte, so the order of codes in the script doesn't depend on
    // the order of the command table.
    std::map<int, std::pair<std::size_t, std::string>> requests;
    std::string status = "T.STATUS = {\n";
    std::string presented = "T.PRESENTED = {\n";
    for (const p::CommandRow& row : p::commandTable()) {
        // In a Lua constructor `sub = nil` is the same as no field at all, so a row without a
        // sub-code has none to compare.
        const std::string sub = row.subCode ? hex(*row.subCode) : std::string("nil");
        if (row.answer) {
            const Rule rule = ruleOf(*row.answer);
            std::string lengths = "{";
            for (const std::size_t length : row.answerLengths) {
                lengths += ' ';
                lengths += std::to_string(length);
                lengths += ',';
            }
            // Appended, not assigned: commands that share a command byte and differ by sub-code
            // gather under one key, in table order.
            answers[row.code] += "    { sub = " + sub + ", name = " + lua(row.name) +
                                 ", lengths = " + lengths +
                                 " }, rule = " + lua(std::string_view(rule.name)) +
                                 ", decoder = " + lua(std::string_view(rule.decoder)) + " },\n";
            // The decoder name decides which probe is run; statusTable and presentedTable each
            // accept just one kind of reply.
            if (std::string_view(rule.decoder) == "Status")
                status += "    " + std::string(rule.name) + " = " + statusTable(row) + ",\n";
            if (std::string_view(rule.decoder) == "Presented")
                presented += "    " + std::string(rule.name) + " = " + presentedTable(row) + ",\n";
        }
        // A row whose request is no longer than one byte gets no entry here, though its answer may
        // be listed above.
        if (row.requestLength > 1) {
            auto& request = requests[row.code];
            // One length is kept for each command byte, that of the last row seen, so rows sharing
            // a byte need requests of equal length.
            request.first = row.requestLength;
            request.second += "    { sub = " + sub + ", name = " + lua(row.name) +
                              (carriesRecord(row) ? ", record = true" : "") + " },\n";
        }
    }
    t << "T.ANSWERS = {\n";
    for (const auto& [code, rows] : answers)
        t << "  [" << hex(code) << "] = {\n" << rows << "  },\n";
    t << "}\n";
    t << "T.REQUESTS = {\n";
    for (const auto& [code, request] : requests)
        t << "  [" << hex(code) << "] = { length = " << request.first << ", rows = {\n"
          << request.second << "  } },\n";
    t << "}\n";
    // Both strings were opened before the loop and get their closing brace here.
    t << status << "}\n" << presented << "}\n";

    using GiveUp = p::Reassembler::GiveUp;
    t << "T.REASONS = { unknown = " << lua(trace::reasonText(GiveUp::UnknownStart))
      << ", checksum = " << lua(trace::reasonText(GiveUp::WrongChecksum))
      << ", idle = " << lua(trace::reasonText(GiveUp::IdleLimit))
      << ", bound = " << lua(trace::reasonText(GiveUp::OverBound)) << " }\n";

    // What `decode` prints of the other answers, under its keys.
    t << "T.ANSWER_FIELDS = { { \"dataHora\", \"string\" }, { \"quantidade\", \"uint\" }, "
         "{ \"mensagem\", \"string\" }, { \"contadorId\", \"string\" }, { \"tipoIndice\", "
         "\"uint\" }, { \"tipo\", \"string\" }, { \"serial\", \"string\" }, { \"ignorado\", "
         "\"bool\" }, { \"captura\", \"string\" }, { \"modelo\", \"string\" } }\n";
    t << "T.DEVICE_TYPES = " << list(p::kDeviceTypeEntries, 0) << "\n";
    t << "T.BIOMETRY_FULL = " << lua(p::kBiometryFull) << "\n";
    t << "T.ALREADY_REGISTERED = " << lua(p::kAlreadyRegistered) << "\n";

    // Event reports.
    std::vector<std::string_view> eventKeys;
    // Only the keys are taken; their order in kEventFields becomes the position in the Lua list,
    // from 1.
    for (const p::EventField& field : p::kEventFields)
        eventKeys.push_back(field.key);
    t << "T.EVENT_KEYS = " << list(eventKeys) << "\n";
    t << "T.NO_VALUE = " << lua(p::kNoValue) << "\n";
    t << "T.EVENT_NAMES = " << list(p::kEventNames, 0) << "\n";
    t << "T.RECEIVER_NAMES = {";
    // The key is written out for each name, so the types need not be consecutive or start at 0.
    for (const p::ReceiverName& r : p::kReceiverNames)
        t << " [" << r.type << "] = " << lua(r.name) << ",";
    t << " }\n";
    t << "T.UNKNOWN_RECEIVER = " << lua(p::kUnknownReceiver) << "\n";
    t << "T.EVENT_MODIFIERS = {\n";
    // Each modifier is an unkeyed group read by position: type, item, whether it replaces, text.
    // Changing this order means changing the Lua code too.
    for (const p::EventModifier& m : p::kEventModifiers)
        t << "  { " << m.type << ", " << hex(m.item) << ", " << (m.replaces ? "true" : "false")
          << ", " << lua(m.text) << " },\n";
    t << "}\n";
    t << "T.TYPES_WITH = {\n  serial = " << typeSet(p::kTypesWithSerial)
      << ",\n  device = " << typeSet(p::kTypesWithDevice)
      << ",\n  unit = " << typeSet(p::kTypesWithUnit)
      << ",\n  output = " << typeSet(p::kTypesWithOutput)
      << ",\n  battery = " << typeSet(p::kTypesWithBattery) << ",\n}\n";

    // Device records.
    t << "T.RECORD_KEYS = " << list(backup::recordKeys()) << "\n";
    t << "T.RECORD_TYPES = {";
    for (const p::RecordTypeName& r : p::kRecordTypeNames)
        t << " [" << r.digit << "] = " << lua(r.name) << ",";
    t << " }\n";
    t << "T.UNKNOWN_RECORD_TYPE = " << lua(p::kUnknownRecordType) << "\n";
    t << "T.VISITOR_COUNTER = " << lua(p::kVisitorCounter) << "\n";
    t << "T.VISITOR_CARD = " << lua(p::kVisitorCard) << "\n";
    // Numbered from 0, like the colors below, so a code indexes the Lua list just as it does the
    // C++ array.
    t << "T.BRANDS = " << list(p::kBrands, 0) << "\n";
    t << "T.OTHER_BRAND = " << lua(p::kOtherBrand) << "\n";
    t << "T.NO_VEHICLE = " << hex(p::kNoVehicleBrand) << "\n";
    t << "T.COLORS = " << list(p::kColors, 0) << "\n";
    t << "T.OTHER_COLOR = " << lua(p::kOtherColor) << "\n\n";

    return t.str() + std::string(kDissectorCode);
}

} // namespace brevast::cli
