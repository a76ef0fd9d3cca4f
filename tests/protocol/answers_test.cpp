/*
 * Checks how a received frame is recognised by its command byte, exact length and, for some
 * commands, the byte after the command, and how the decoders turn it into values and texts. Frames
 * are written as hex, converted to bytes, wrapped as ByteItems and passed to one decoder. In these
 * frames byte 0 is zero, byte 1 is the command and the last byte is the checksum's place. Several
 * samples leave that place at zero, so the functions tested with them must not depend on it.
 */
#include "protocol/answers.h"
#include "protocol/commands.h"
#include "protocol/conversions.h"

#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace p = brevast::protocol;
using p::Answer;

namespace {

// Takes two digits per byte, so "001D" gives 00 1D. An odd digit at the end is dropped, and a
// character that is not hex makes HexToInt throw.
std::vector<std::uint8_t> bytesOf(const std::string& hex)
{
    std::vector<std::uint8_t> bytes;
    // Written as i + 1 < size because size() - 1 would wrap round to a huge number for an empty
    // string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(p::HexToInt(hex.substr(i, 2))));
    return bytes;
}

// Fills in only what routing looks at and leaves the rest zero, checksum included. The length
// checks allow frames too short for a command: length 1 gives the single byte 00.
std::vector<std::uint8_t> frameOf(std::uint8_t command, std::size_t length, std::uint8_t item2 = 0)
{
    std::vector<std::uint8_t> bytes(length, 0x00);
    if (length > 1)
        bytes[1] = command;
    if (length > 2)
        bytes[2] = item2;
    return bytes;
}

// An empty answer means that the frame must not be recognised.
struct MatchCase {
    std::uint8_t command;
    std::size_t length;
    std::uint8_t item2;
    std::optional<Answer> answer;
};

// GoogleTest finds this function through the namespace of MatchCase and uses it to print a failing
// row. The int casts are needed because a uint8_t would be streamed as a character.
void PrintTo(const MatchCase& c, std::ostream* os)
{
    *os << "command " << int(c.command) << " length " << c.length << " item2 " << int(c.item2);
}

class MatchAnswerTest : public testing::TestWithParam<MatchCase> {};

TEST_P(MatchAnswerTest, RoutesByCommandAndExactLength)
{
    const MatchCase& c = GetParam();
    EXPECT_EQ(p::matchAnswer(frameOf(c.command, c.length, c.item2)), c.answer)
        << "command " << int(c.command) << " length " << c.length;
}

// Lengths just below and above the right one show that it must be exact; 40 bytes, twice an event
// report, is refused as well. Command 0x43 has 5 bytes in both its forms, so byte 2 decides: 0x00
// is a registration, 0x04 a deletion and 0x01 nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, MatchAnswerTest,
    testing::Values(
        MatchCase{0x04, 20, 0, Answer::EventReport}, MatchCase{0x04, 19, 0, std::nullopt},
        MatchCase{0x04, 21, 0, std::nullopt}, MatchCase{0x04, 40, 0, std::nullopt},
        MatchCase{0x07, 5, 0, Answer::DeviceCount}, MatchCase{0x0B, 3, 0, Answer::ClockSet},
        MatchCase{0x0B, 4, 0, std::nullopt}, MatchCase{0x0C, 9, 0, Answer::Clock},
        MatchCase{0x0C, 8, 0, std::nullopt}, MatchCase{0x0C, 10, 0, std::nullopt},
        MatchCase{0x1D, 4, 0, Answer::ReceiverUpdate},
        MatchCase{0x2A, 11, 1, Answer::PresentedDevice42},
        MatchCase{0x2E, 10, 6, Answer::PresentedDevice46}, MatchCase{0x39, 7, 0, Answer::Capture},
        MatchCase{0x39, 174, 0, Answer::Capture}, MatchCase{0x39, 173, 0, std::nullopt},
        MatchCase{0x3B, 6, 0, Answer::FreeId}, MatchCase{0x43, 5, 0x00, Answer::Registration},
        MatchCase{0x43, 5, 0x04, Answer::Deletion}, MatchCase{0x43, 5, 0x01, std::nullopt},
        MatchCase{0x46, 42, 0, Answer::DeviceRecord}, MatchCase{0x46, 41, 0, std::nullopt},
        MatchCase{0x46, 43, 0, std::nullopt}, MatchCase{0x4A, 4, 0, Answer::LinkResult},
        // Commands that are never answered, and a chunk too short to have a command.
        MatchCase{0x0D, 7, 0, std::nullopt}, MatchCase{0x23, 5, 0, std::nullopt},
        MatchCase{0x2B, 3, 0, std::nullopt}, MatchCase{0x00, 1, 0, std::nullopt}));

TEST(AnswerLengths, NarrowCommand67BySubCommand)
{
    EXPECT_EQ(p::answerLengths(0x43).size(), 1u);
    EXPECT_EQ(p::answerLengths(0x43, 0x04).size(), 1u);
    EXPECT_TRUE(p::answerLengths(0x43, 0x02).empty());
    // Stops the test if there are not two lengths, since the next line reads the second. The
    // shorter answer comes first, so index 1 is the 174-byte one.
    ASSERT_EQ(p::answerLengths(0x39).size(), 2u);
    EXPECT_EQ(p::answerLengths(0x39)[1], p::kLongestAnswer);
    EXPECT_TRUE(p::answerLengths(0x0D).empty());
}

// Callers dereference the result unchecked, so they may only pass bytes that ByteItems accepts.
// The temporary vectors they pass live until the end of the full expression, which covers the
// decoding.
std::optional<p::ByteItems> itemsOf(const std::vector<std::uint8_t>& bytes)
{
    return p::ByteItems::from(bytes);
}

TEST(AnswerDecoders, ClockIsShownDigitForDigit)
{
    const auto clock = bytesOf("000C151117103000BB");
    EXPECT_EQ(p::clockReply(*itemsOf(clock)).text, "15/11/17 10:30:00");
    // The day byte 1A is not a valid pair of decimal digits, yet it is shown as it stands and
    // neither refused nor converted.
    const auto notBcd = bytesOf("000C1A1117103000BB");
    EXPECT_EQ(p::clockReply(*itemsOf(notBcd)).text, "1A/11/17 10:30:00");
}

TEST(AnswerDecoders, CountAndFreeId)
{
    // The high byte comes first: 01 00 is 256.
    EXPECT_EQ(p::deviceCount(*itemsOf(bytesOf("0007010008"))).count, 256);
    // The ID is in bytes 3 and 4, high byte first, and is returned as decimal text: FF 00 gives
    // "65280" and 00 14 gives "20". FFFF stands for no ID.
    struct {
        const char* hex;
        std::optional<std::string> id;
    } cases[] = {{"003B00000000", "0"},
                 {"003B0000FF00", "255"},
                 {"003B00FF0000", "65280"},
                 {"003B00001400", "20"},
                 {"003B00FFFF00", std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(p::freeIdReply(*itemsOf(bytesOf(c.hex))).id, c.id) << c.hex;
}

TEST(AnswerDecoders, StatusTables)
{
    EXPECT_EQ(p::receiverUpdateReply(*itemsOf(bytesOf("001D001D"))).message,
              "Receptores Atualizados com sucesso!");
    // For this command every nonzero status tried gives the same failure text; there is no case
    // without a message.
    for (const char* hex : {"001D011E", "001D0320", "001DFF1C"})
        EXPECT_EQ(p::receiverUpdateReply(*itemsOf(bytesOf(hex))).message,
                  "Falha na Atualização dos Receptores!");

    EXPECT_EQ(p::registrationReply(*itemsOf(bytesOf("0043000043"))).message,
              "Dispositivo cadastrado com sucesso!");
    EXPECT_EQ(p::registrationReply(*itemsOf(bytesOf("0043000144"))).message,
              "Memória do Tervane cheia!");
    EXPECT_EQ(p::registrationReply(*itemsOf(bytesOf("0043000245"))).message,
              "Dispositivo já existe na memória!");
    EXPECT_EQ(p::registrationReply(*itemsOf(bytesOf("004300FE41"))).message,
              "Frame de cadastro inválido!");
    // A status outside the table gives no message, and the caller still has the status byte
    // itself.
    EXPECT_EQ(p::registrationReply(*itemsOf(bytesOf("0043000346"))).message, std::nullopt);

    EXPECT_EQ(p::deletionReply(*itemsOf(bytesOf("0043040047"))).message,
              "Dispositivo apagado com sucesso!");
    EXPECT_EQ(p::deletionReply(*itemsOf(bytesOf("004304034A"))).message,
              "Dispositivo não encontrado!");
    EXPECT_EQ(p::deletionReply(*itemsOf(bytesOf("004304FE45"))).message, "Frame inválido!");
    // Statuses 1 and 2 have texts for a registration but none for a deletion. The two share
    // command 0x43 but not their tables.
    EXPECT_EQ(p::deletionReply(*itemsOf(bytesOf("0043040148"))).message, std::nullopt);
    EXPECT_EQ(p::deletionReply(*itemsOf(bytesOf("0043040249"))).message, std::nullopt);

    // This answer has no sub-command, so the status is in byte 2, while registration and deletion
    // carry it in byte 3.
    const std::pair<const char*, std::optional<std::string>> link[] = {
        {"004A004A", "Digitais vinculadas com sucesso!"},
        {"004A034D", "ERRO: ID não encontrado!"},
        {"004A044E", "ERRO: Sem resposta da Bio. Mestre!"},
        {"004A054F", "ERRO: ID inválido!"},
        {"004AFE48", "ERRO: Frame de digital inválido!"},
        {"004AFF49", "ERRO: Tamanho do Frame Digital inválido!"},
        {"004A014B", std::nullopt},
        {"004A024C", std::nullopt}};
    for (const auto& [hex, message] : link)
        EXPECT_EQ(p::linkReply(*itemsOf(bytesOf(hex))).message, message) << hex;
}

// Success is the status byte's to say, never the message's.
TEST(AnswerDecoders, OnlyStatusZeroIsASuccess)
{
    using Decoder = p::StatusReply (*)(const p::ByteItems&);
    // The clock row has three bytes, 00, command and checksum, and so no status byte: its arrival
    // counts as status 0. Rows with status 3 or 1 and no text of their own must still count as
    // failures.
    const struct {
        Decoder decode;
        const char* hex;
        std::uint8_t status;
        bool success;
    } cases[] = {
        {p::clockSetReply, "000B0B", 0x00, true},
        {p::receiverUpdateReply, "001D001D", 0x00, true},
        {p::receiverUpdateReply, "001D011E", 0x01, false},
        {p::registrationReply, "0043000043", 0x00, true},
        {p::registrationReply, "0043000245", 0x02, false},
        {p::registrationReply, "0043000346", 0x03, false},
        {p::deletionReply, "0043040047", 0x00, true},
        {p::deletionReply, "004304034A", 0x03, false},
        {p::linkReply, "004A004A", 0x00, true},
        {p::linkReply, "004A014B", 0x01, false},
    };
    for (const auto& c : cases) {
        const p::StatusReply reply = c.decode(*itemsOf(bytesOf(c.hex)));
        EXPECT_EQ(reply.status, c.status) << c.hex;
        EXPECT_EQ(reply.success, c.success) << c.hex;
    }
}

TEST(AnswerDecoders, PresentedDevices)
{
    // The type byte 01 becomes index 0. The serial has seven digits, the low digit of byte 3
    // followed by bytes 4 to 6, so 0A 12 34 56 reads "A123456". Bytes 7 and 8 are the counter,
    // kept as hex text.
    const auto remote = p::presentedDevice42(*itemsOf(bytesOf("002A010A12345600070000"))).device;
    ASSERT_TRUE(remote);
    EXPECT_EQ(remote->typeIndex, 0);
    EXPECT_EQ(remote->serial, "A123456");
    EXPECT_EQ(remote->counter, "0007");

    // The same layout with type 02 leaves the A out of the serial, which has six digits here.
    const auto tag = p::presentedDevice42(*itemsOf(bytesOf("002A020A123456ABCD0000"))).device;
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->typeIndex, 1);
    EXPECT_EQ(tag->serial, "123456");
    EXPECT_EQ(tag->counter, "ABCD");
    // Types 06 and 00 give no device under command 42, although 06 is valid under command 46
    // below.
    EXPECT_FALSE(p::presentedDevice42(*itemsOf(bytesOf("002A060A123456ABCD0000"))).device);
    EXPECT_FALSE(p::presentedDevice42(*itemsOf(bytesOf("002A000A123456ABCD0000"))).device);

    // Here the serial is in bytes 5 to 7 and there is no counter. The index is not simply the type
    // less one: 06 gives 4, while 03 gives 2.
    const auto passive = p::presentedDevice46(*itemsOf(bytesOf("002E060000ABCDEF0000"))).device;
    ASSERT_TRUE(passive);
    EXPECT_EQ(passive->typeIndex, 4);
    EXPECT_EQ(passive->serial, "ABCDEF");
    EXPECT_FALSE(passive->counter);
    EXPECT_EQ(p::presentedDevice46(*itemsOf(bytesOf("002E030000ABCDEF0000"))).device->typeIndex, 2);
    EXPECT_FALSE(p::presentedDevice46(*itemsOf(bytesOf("002E010000ABCDEF0000"))).device);
}

TEST(AnswerDecoders, CaptureAnswers)
{
    // The short form carries the ID in bytes 4 and 5, high byte first. The text shows it in
    // decimal with at least four digits, so 0x1234 becomes 4660 and 0x000C becomes 0012.
    const auto registered = p::captureAnswer(*itemsOf(bytesOf("00390000123400")));
    EXPECT_EQ(registered.registeredId, 0x1234);
    EXPECT_EQ(p::alreadyRegisteredText(0x1234), "Digital já cadastrada no ID 4660");
    EXPECT_EQ(p::alreadyRegisteredText(0x000C), "Digital já cadastrada no ID 0012");

    std::vector<std::uint8_t> full(174, 0x00);
    full[1] = 0x39;
    // A rising sequence makes a shifted copy visible. The template takes bytes 4 to 172, so its
    // last value is 168; starting one byte early would end in 167. Byte 173 is left for the
    // checksum.
    for (std::size_t i = 0; i < p::kTemplateSize; ++i)
        full[4 + i] = static_cast<std::uint8_t>(i);
    const auto withTemplate = p::captureAnswer(*itemsOf(full));
    EXPECT_FALSE(withTemplate.registeredId);
    ASSERT_EQ(withTemplate.templateBytes.size(), p::kTemplateSize);
    EXPECT_EQ(withTemplate.templateBytes.front(), 0);
    EXPECT_EQ(withTemplate.templateBytes.back(), 168);
}

} // namespace
