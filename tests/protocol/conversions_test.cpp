/*
 * Checks the conversions between text and numbers that the protocol code builds on: strict reading
 * of hex, binary and decimal digits, and formatting to a minimum width. Malformed text must raise
 * ConversionError or, in readDecimal, return false; it is never read in part.
 */
#include "protocol/conversions.h"

#include <gtest/gtest.h>
#include <string>

namespace p = brevast::protocol;

namespace {

TEST(HexToInt, ReadsDigitsOfEitherCase)
{
    EXPECT_EQ(p::HexToInt("0102"), 258);
    EXPECT_EQ(p::HexToInt("a"), 10);
    EXPECT_EQ(p::HexToInt("FF"), 255);
    EXPECT_EQ(p::HexToInt("ffff"), 65535);
    EXPECT_EQ(p::HexToInt("0000"), 0);
}

TEST(HexToInt, RefusesWhatLibraryParsersWouldAccept)
{
    // Parsers such as strtol skip leading spaces, take a sign or a 0x prefix and stop quietly at
    // the first bad character. Here each of these must fail.
    for (const char* text : {"", "0G", " 1", "1 ", "+1", "-1", "0x1", "$1F", "1.0"}) {
        try {
            p::HexToInt(text);
            ADD_FAILURE() << "accepted \"" << text << '"';
        } catch (const p::ConversionError& e) {
            // The exception is caught by hand because its contents matter: text() gives back the
            // input unchanged and what() quotes it.
            EXPECT_EQ(e.text(), text);
            EXPECT_NE(std::string(e.what()).find(std::string("'") + text + "'"), std::string::npos);
        }
    }
}

TEST(HexToBin, GivesEightDigitsBitSevenFirst)
{
    EXPECT_EQ(p::HexToBin("00"), "00000000");
    EXPECT_EQ(p::HexToBin("05"), "00000101");
    EXPECT_EQ(p::HexToBin("80"), "10000000");
    EXPECT_EQ(p::HexToBin("FF"), "11111111");
    // Above a byte nothing is cut.
    EXPECT_EQ(p::HexToBin("1FF"), "111111111");
    EXPECT_THROW(p::HexToBin("G"), p::ConversionError);
}

TEST(BinToInt, WeighsFromTheLastCharacter)
{
    EXPECT_EQ(p::BinToInt("101"), 5);
    EXPECT_EQ(p::BinToInt("00000001"), 1);
    EXPECT_EQ(p::BinToInt("11111111"), 255);
    EXPECT_EQ(p::BinToInt(""), 0);
    // Any decimal digit counts at face value.
    EXPECT_EQ(p::BinToInt("12"), 4);
    EXPECT_THROW(p::BinToInt("1a"), p::ConversionError);
    EXPECT_THROW(p::BinToInt("-1"), p::ConversionError);
}

TEST(DecimalReading, DigitsOnlyAndNoWrapping)
{
    std::uint64_t value = 0;
    EXPECT_TRUE(p::readDecimal("0012", value));
    EXPECT_EQ(value, 12u);
    // Twenty nines do not fit in 64 bits, yet the text is accepted; the value must only end up
    // above the 32-bit range.
    EXPECT_TRUE(p::readDecimal("99999999999999999999", value));
    EXPECT_GT(value, 0xFFFFFFFFu);
    for (const char* text : {"", "-1", "+1", " 1", "1a", "$1F"})
        EXPECT_FALSE(p::readDecimal(text, value)) << text;
    EXPECT_THROW(p::DecimalToInt("12a"), p::ConversionError);
}

TEST(Formatting, HexAndDecimalWithMinimumWidths)
{
    // Widths pad with zeros and never cut: 12345 stays whole at width 4.
    EXPECT_EQ(p::toHex(0x0C, 2), "0C");
    EXPECT_EQ(p::toHex(9999, 4), "270F");
    EXPECT_EQ(p::toHex(0x12345, 4), "12345");
    EXPECT_EQ(p::toDecimal(20, 4), "0020");
    EXPECT_EQ(p::toDecimal(12345, 4), "12345");
    EXPECT_EQ(p::padLeft("12", 4), "0012");
    EXPECT_EQ(p::padLeft("12345", 4), "12345");
}

} // namespace
