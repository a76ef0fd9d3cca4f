/*
 * Keeps the format of each command in one constant table and answers all questions about message
 * formats from it. A received chunk goes through dispatchRow(), which finds candidate rows by
 * command byte in an index built at compile time, narrows them by sub-code and then demands an
 * exact length; the row found carries the decoder. For requests, requestText() builds the
 * hexadecimal text to send and requestRow() recognizes one from its bytes. Two orders must hold
 * when the table changes: rows follow the Command enumeration, and answering rows that share a
 * command byte stand side by side.
 */
#include "commands.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace brevast::protocol {

namespace {

using std::chrono::seconds;

// The rows refer to their lengths through spans, so these arrays need static storage to live as
// long as the table.
constexpr std::array<std::size_t, 1> kLen3{3};
constexpr std::array<std::size_t, 1> kLen4{4};
constexpr std::array<std::size_t, 1> kLen5{5};
constexpr std::array<std::size_t, 1> kLen6{6};
constexpr std::array<std::size_t, 1> kLen9{9};
constexpr std::array<std::size_t, 1> kLen10{10};
constexpr std::array<std::size_t, 1> kLen11{11};
constexpr std::array<std::size_t, 1> kLen20{20};
constexpr std::array<std::size_t, 1> kLen42{42};
constexpr std::array<std::size_t, 2> kLenCapture{kCaptureShort, kLongestAnswer};

// A decoder as the table holds it.
template <auto decoder> Decoded decodeAs(const ByteItems& items)
{
    // The return converts the decoder's own reply type to Decoded, which lets decoders with
    // different return types share one function pointer type.
    return decoder(items);
}

constexpr std::optional<std::uint8_t> kNoSub;
constexpr std::span<const std::size_t> kNoAnswer;
constexpr seconds kNoWait{0};

// Request lengths count the checksum; the prompt has none. The record prompt's answer is
// the record of command 70, so its row leaves the answer to that one.
constexpr std::array<CommandRow, 17> kTable{{
    {Command::NextRecord, 0x00, kNoSub, "Próximo registro", "00", 1, kNoAnswer, std::nullopt,
     nullptr, seconds(5)},
    {Command::EventReport, 0x04, kNoSub, "Evento", "", 0, kLen20, Answer::EventReport,
     decodeAs<decodeEventReport>, kNoWait},
    {Command::DeviceCount, 0x07, kNoSub, "Quantidade de dispositivos", "0007", 3, kLen5,
     Answer::DeviceCount, decodeAs<deviceCount>, seconds(5)},
    {Command::SetClock, 0x0B, kNoSub, "Enviar data e hora", "000B", 9, kLen3, Answer::ClockSet,
     decodeAs<clockSetReply>, seconds(3)},
    {Command::ReadClock, 0x0C, kNoSub, "Ler data e hora", "000C", 3, kLen9, Answer::Clock,
     decodeAs<clockReply>, seconds(3)},
    {Command::FireRelay, 0x0D, kNoSub, "Acionar relé", "000D", 7, kNoAnswer, std::nullopt, nullptr,
     kNoWait},
    {Command::UpdateReceivers, 0x1D, kNoSub, "Atualizar receptores", "001D", 3, kLen4,
     Answer::ReceiverUpdate, decodeAs<receiverUpdateReply>, seconds(180)},
    {Command::RemoteMode, 0x23, kNoSub, "Modo remoto", "0023FFFF", 5, kNoAnswer, std::nullopt,
     nullptr, kNoWait},
    {Command::PresentedDevice42, 0x2A, kNoSub, "Dispositivo apresentado (42)", "", 0, kLen11,
     Answer::PresentedDevice42, decodeAs<presentedDevice42>, kNoWait},
    {Command::EndOfReading, 0x2B, kNoSub, "Fim da leitura", "002B", 3, kNoAnswer, std::nullopt,
     nullptr, kNoWait},
    {Command::PresentedDevice46, 0x2E, kNoSub, "Dispositivo apresentado (46)", "", 0, kLen10,
     Answer::PresentedDevice46, decodeAs<presentedDevice46>, kNoWait},
    {Command::Capture, 0x39, kNoSub, "Captura de digital", "0039", 3, kLenCapture, Answer::Capture,
     decodeAs<captureAnswer>, seconds(10)},
    {Command::FreeId, 0x3B, kNoSub, "ID vago", "003B0000", 5, kLen6, Answer::FreeId,
     decodeAs<freeIdReply>, seconds(5)},
    {Command::Register, 0x43, 0x00, "Cadastrar dispositivo", "004300", 43, kLen5,
     Answer::Registration, decodeAs<registrationReply>, seconds(5)},
    {Command::Delete, 0x43, 0x04, "Apagar dispositivo", "004304", 43, kLen5, Answer::Deletion,
     decodeAs<deletionReply>, seconds(5)},
    {Command::ReadRecords, 0x46, kNoSub, "Ler dispositivos", "0046", 3, kLen42,
     Answer::DeviceRecord, decodeAs<recordReply>, seconds(5)},
    {Command::LinkFingers, 0x4A, kNoSub, "Vincular digitais", "004A",
     3 + 2 + 2 + kLinkTemplateBytes, kLen4, Answer::LinkResult, decodeAs<linkReply>, seconds(10)},
}};

constexpr bool rowsInCommandOrder()
{
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        if (kTable[i].command != static_cast<Command>(i))
            return false;
    }
    return true;
}
static_assert(rowsInCommandOrder(), "commandRow() indexes the table by Command");

// Per command byte, the rows that answer with it: where they start and how many there are.
struct Answering {
    std::uint8_t first = 0;
    // 0 means that no row answers with this byte; first then says nothing, and the loop in
    // answerRow() makes no turn.
    std::uint8_t count = 0;
};
// Each entry describes an unbroken run of rows. Register and Delete, at positions 13 and 14, give
// byte 0x43 a first of 13 and a count of 2. If another answering row stood between them, the run
// would take in that row and miss Delete.
constexpr std::array<Answering, 256> kAnswering = [] {
    std::array<Answering, 256> index{};
    for (std::size_t i = 0; i < kTable.size(); ++i) {
        const CommandRow& row = kTable[i];
        // Left out of the index, so a chunk with the code of a command that has no answer, such as
        // 0x0D, finds no row.
        if (row.answerLengths.empty())
            continue;
        Answering& at = index[row.code];
        if (at.count == 0)
            at.first = static_cast<std::uint8_t>(i);
        ++at.count;
    }
    return index;
}();

} // namespace

std::span<const CommandRow> commandTable()
{
    return kTable;
}

const CommandRow& commandRow(Command command)
{
    return kTable[static_cast<std::size_t>(command)];
}

const CommandRow* answerRow(std::uint8_t code, std::optional<std::uint8_t> item2)
{
    const Answering at = kAnswering[code];
    for (std::size_t i = at.first; i < std::size_t(at.first) + at.count; ++i) {
        const CommandRow& row = kTable[i];
        // Without item2 the first candidate wins, so a 0x43 whose third byte is not known yet
        // gives the registration row. Its length, 5, is the deletion's too, so answerLengths() is
        // right either way. With an item2 of 0x07 neither row fits and the result is null.
        if (!item2 || !row.subCode || *row.subCode == *item2)
            return &row;
    }
    return nullptr;
}

std::span<const std::size_t> answerLengths(std::uint8_t code, std::optional<std::uint8_t> item2)
{
    const CommandRow* row = answerRow(code, item2);
    return row ? row->answerLengths : std::span<const std::size_t>();
}

const CommandRow* dispatchRow(std::span<const std::uint8_t> chunk)
{
    // The command byte is at offset 1, so a shorter chunk cannot be told apart.
    if (chunk.size() < 2)
        return nullptr;
    const std::optional<std::uint8_t> item2 =
        chunk.size() > 2 ? std::optional<std::uint8_t>(chunk[2]) : std::nullopt;
    const CommandRow* row = answerRow(chunk[1], item2);
    // The length must be one of the row's own: 0x39 passes with 7 or 174 bytes and nothing
    // between. The decoders rely on this, as they read their offsets without checking the size.
    if (!row || std::find(row->answerLengths.begin(), row->answerLengths.end(), chunk.size()) ==
                    row->answerLengths.end())
        return nullptr;
    return row;
}

std::optional<Answer> matchAnswer(std::span<const std::uint8_t> chunk)
{
    const CommandRow* row = dispatchRow(chunk);
    return row ? row->answer : std::nullopt;
}

std::string requestText(Command command, std::string_view fields)
{
    const CommandRow& row = commandRow(command);
    std::string text(row.request);
    // SetClock has a request length of 9, so the text must have 16 digits: "000B" and twelve from
    // fields. The prompt's length of 1 gives 2 digits, its "00".
    text += fields;
    // Every pair a byte, and the checksum after them all but the prompt.
    const std::size_t digits = 2 * (row.requestLength > 1 ? row.requestLength - 1 : 1);
    // Rows that are only answers have an empty request and cannot be sent, even if fields happens
    // to have the two characters that digits comes to for them. Only the number of characters is
    // checked, not that they are hexadecimal.
    if (row.request.empty() || text.size() != digits)
        throw std::logic_error("Pedido \"" + text + "\" fora do formato de \"" +
                               std::string(row.name) + "\"");
    return text;
}

const CommandRow* requestRow(std::span<const std::uint8_t> request)
{
    // The prompt is a single byte with no command byte at offset 1, so it is recognized apart from
    // the table search.
    if (request.size() == 1)
        return request[0] == 0x00 ? &commandRow(Command::NextRecord) : nullptr;
    if (request.size() < 2)
        return nullptr;
    for (const CommandRow& row : kTable) {
        // Passes over the prompt, of length 1, and the rows that are only answers, of length 0.
        if (row.requestLength <= 1 || row.code != request[1])
            continue;
        // Stricter than answerRow(): a 0x43 request without a third byte matches nothing instead
        // of the first row. The request's total length is not compared here.
        if (!row.subCode || (request.size() > 2 && request[2] == *row.subCode))
            return &row;
    }
    return nullptr;
}

std::optional<std::size_t> requestLength(std::uint8_t code)
{
    // The first row found is enough because both 0x43 requests are 43 bytes long; if they came to
    // differ, the sub-code would be needed too. Code 0x00 gives nothing, as the prompt's length is
    // 1.
    for (const CommandRow& row : kTable) {
        if (row.requestLength > 1 && row.code == code)
            return row.requestLength;
    }
    return std::nullopt;
}

} // namespace brevast::protocol
