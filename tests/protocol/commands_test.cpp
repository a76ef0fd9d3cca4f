// The command table against the central's requests written out by hand: a table that both
// the code under test and its tests read would agree with any wrong row.
#include "protocol/commands.h"
#include "protocol/frame.h"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <string>

namespace p = brevast::protocol;
using p::Command;

namespace {

// 39 bytes as hex. With the zero byte, the command, the sub-command and the checksum they make the
// 43 bytes of a register or delete request.
const std::string kRecord =
    "11ABCDEF0A1B010100000000000000000000000000000000000000000000000000000000000000";

TEST(CommandTable, RequestsLeaveAsTheCentralExpectsThem)
{
    // The checksum is the low byte of the sum of the bytes before it: for RemoteMode 23 + FF + FF
    // is 0x221, so 21 is sent. NextRecord is a single zero byte with neither command nor checksum.
    // Register and Delete differ only in the sub-command, 00 or 04, which moves the checksum from
    // E2 to E6.
    const struct {
        Command command;
        std::string fields;
        std::string wire; // the bytes sent, checksum included
    } cases[] = {
        {Command::ReadClock, "", "000C0C"},
        {Command::SetClock, "151117103000", "000B15111710300088"},
        {Command::FireRelay, "06070401", "000D060704011F"},
        {Command::RemoteMode, "", "0023FFFF21"},
        {Command::UpdateReceivers, "", "001D1D"},
        {Command::DeviceCount, "", "000707"},
        {Command::ReadRecords, "", "004646"},
        {Command::NextRecord, "", "00"},
        {Command::EndOfReading, "", "002B2B"},
        {Command::FreeId, "", "003B00003B"},
        {Command::Capture, "", "003939"},
        {Command::Register, kRecord, "004300" + kRecord + "E2"},
        {Command::Delete, kRecord, "004304" + kRecord + "E6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(p::commandRow(c.command).name));
        const p::Bytes bytes = p::encodeFrame(p::requestText(c.command, c.fields));
        EXPECT_EQ(p::toFrameText(bytes), c.wire);
        // The length in the table counts the checksum, so it is compared with the encoded frame
        // and not with the request text.
        EXPECT_EQ(bytes.size(), p::commandRow(c.command).requestLength);
    }
}

TEST(CommandTable, TheLinkRequestCarriesFourTemplates)
{
    // Two hex digits stand for each byte. The frame has 6 bytes before the templates, 676 bytes of
    // templates and 1 checksum, 683 in all; the field 02A4 is that same 676.
    const std::string templates(2 * p::kLinkTemplateBytes, 'A');
    const std::string text = p::requestText(Command::LinkFingers, "001402A4" + templates);
    EXPECT_EQ(p::encodeFrame(text).size(), 683u);
    EXPECT_EQ(text.substr(0, 12), "004A001402A4");
}

TEST(CommandTable, FieldsOfTheWrongSizeAreRefused)
{
    // The size is checked when the text is built, before any encoding. The cases are a field where
    // none belongs, a time one byte short and a record one byte too long.
    EXPECT_THROW(p::requestText(Command::ReadClock, "00"), std::logic_error);
    EXPECT_THROW(p::requestText(Command::SetClock, "1511171030"), std::logic_error);
    EXPECT_THROW(p::requestText(Command::Register, kRecord + "00"), std::logic_error);
    // Frames only the central sends are never requests.
    EXPECT_THROW(p::requestText(Command::EventReport), std::logic_error);
}

TEST(CommandTable, EachExchangeWaitsAsTheWindowArmsIt)
{
    // Zero means that no answer is awaited; EventReport has it because it is never sent as a
    // request. count() returns a bare number, so the expected values hold only while the table
    // keeps its timeouts in seconds.
    const struct {
        Command command;
        int seconds;
    } cases[] = {
        {Command::ReadClock, 3},   {Command::SetClock, 3},     {Command::UpdateReceivers, 180},
        {Command::DeviceCount, 5}, {Command::ReadRecords, 5},  {Command::NextRecord, 5},
        {Command::FreeId, 5},      {Command::Register, 5},     {Command::Delete, 5},
        {Command::Capture, 10},    {Command::LinkFingers, 10}, {Command::FireRelay, 0},
        {Command::RemoteMode, 0},  {Command::EndOfReading, 0}, {Command::EventReport, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p::commandRow(c.command).timeout.count(), c.seconds)
            << p::commandRow(c.command).name;
}

TEST(CommandTable, RequestLengthsByCommandByte)
{
    // The lengths include the checksum. Command 0x43 has one length for both Register and Delete.
    // Code 0x00 has none, although NextRecord is sent as that single byte, and neither do codes
    // that only the central sends.
    const struct {
        std::uint8_t code;
        std::optional<std::size_t> length;
    } cases[] = {
        {0x07, 3},  {0x0B, 9},  {0x0C, 3},  {0x0D, 7},  {0x1D, 3},  {0x23, 5},
        {0x2B, 3},  {0x39, 3},  {0x3B, 5},  {0x43, 43}, {0x46, 3},  {0x4A, 683},
        {0x00, {}}, {0x04, {}}, {0x2A, {}}, {0x2E, {}}, {0xFF, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(p::requestLength(c.code), c.length) << int(c.code);
}

TEST(CommandTable, DispatchFindsTheRowAndItsDecoder)
{
    // encodeFrame adds the checksum, which brings these 8 bytes to the 9 that a clock answer must
    // have.
    const p::Bytes clock = p::encodeFrame("000C151117103000");
    const p::CommandRow* row = p::dispatchRow(clock);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->command, Command::ReadClock);
    const p::Decoded decoded = row->decode(*p::ByteItems::from(clock));
    // std::get throws if the decoder returned another kind of reply, so this line checks the type
    // as well as the text.
    EXPECT_EQ(std::get<p::ClockReply>(decoded).text, "15/11/17 10:30:00");

    // Register and Delete share the command byte and the answer length, so the row has to be found
    // through the sub-command 04.
    const p::Bytes deletion = p::encodeFrame("00430403");
    ASSERT_NE(p::dispatchRow(deletion), nullptr);
    EXPECT_EQ(p::dispatchRow(deletion)->command, Command::Delete);
    EXPECT_EQ(
        std::get<p::StatusReply>(p::dispatchRow(deletion)->decode(*p::ByteItems::from(deletion)))
            .message,
        "Dispositivo não encontrado!");
}

TEST(CommandTable, NamesTellTheRowsApart)
{
    // insert reports false for a name already in the set, which catches duplicates. The tests
    // above use these names to say which row failed.
    std::set<std::string_view> names;
    for (const p::CommandRow& row : p::commandTable()) {
        EXPECT_FALSE(row.name.empty());
        EXPECT_TRUE(names.insert(row.name).second) << row.name;
    }
}

} // namespace
