/*
 * Checks the turning of hex text into frame bytes with a checksum at the end, and of bytes back
 * into uppercase hex pairs. Encoding runs from a table of texts and expected bytes; refusals and
 * ByteItems have tests of their own.
 */
#include "protocol/conversions.h"
#include "protocol/frame.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace p = brevast::protocol;

namespace {

struct EncodeCase {
    std::string text;
    p::Bytes bytes;
};

// GoogleTest finds this by argument-dependent lookup and shows the text in place of the raw bytes
// of the struct.
void PrintTo(const EncodeCase& c, std::ostream* os)
{
    *os << '"' << c.text << '"';
}

class EncodeFrameTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeFrameTest, AppendsTheChecksumToTextsOfTwoOrMorePairs)
{
    EXPECT_EQ(p::encodeFrame(GetParam().text), GetParam().bytes);
}

// The checksum is the sum of the bytes modulo 256: 23 + FF + FF is 221 in hex, which leaves 21,
// and FF + 01 leaves 00. A single pair and the empty text get no checksum.
INSTANTIATE_TEST_SUITE_P(Table, EncodeFrameTest,
                         testing::Values(EncodeCase{"00", {0x00}}, EncodeCase{"", {}},
                                         EncodeCase{"000C", {0x00, 0x0C, 0x0C}},
                                         EncodeCase{"00FF01", {0x00, 0xFF, 0x01, 0x00}},
                                         EncodeCase{"0023FFFF", {0x00, 0x23, 0xFF, 0xFF, 0x21}},
                                         EncodeCase{"000B151117103000",
                                                    {0x00, 0x0B, 0x15, 0x11, 0x17, 0x10, 0x30, 0x00,
                                                     0x88}},
                                         EncodeCase{"000d0300", {0x00, 0x0D, 0x03, 0x00, 0x10}}));

TEST(EncodeFrame, RefusesBadPairsBeforeAnyByteExists)
{
    for (const char* text : {"0G0C", "000C0", "0", "00 C", "00-1"})
        EXPECT_THROW(p::encodeFrame(text), p::ConversionError) << text;
}

TEST(ByteItems, AreUppercasePairsAndEmptyPastTheEnd)
{
    const std::vector<std::uint8_t> chunk{0x00, 0x0A, 0xFF};
    const auto items = p::ByteItems::from(chunk);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->item(0), "00");
    EXPECT_EQ(items->item(1), "0A");
    EXPECT_EQ(items->item(2), "FF");
    EXPECT_EQ(items->item(3), "");
    EXPECT_EQ(items->join(1, 2), "0AFF");
    EXPECT_EQ(p::toFrameText(chunk), "000AFF");
}

// 2000 bytes is the largest accepted size; one more gives no result instead of a shortened one.
TEST(ByteItems, HaveRoomForTwoThousand)
{
    const std::vector<std::uint8_t> full(2000, 0x41);
    const auto items = p::ByteItems::from(full);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->item(1999), "41");
    const std::vector<std::uint8_t> tooLong(2001, 0x41);
    EXPECT_FALSE(p::ByteItems::from(tooLong));
}

} // namespace
