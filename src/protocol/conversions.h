#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

// The number conversions every decoder of the protocol is built from. They are written
// to the letter instead of with library parsers: strtol and friends accept blanks,
// signs and prefixes, and the protocol must refuse them.
namespace brevast::protocol {

// A text that does not convert. Its message names the text, so the operator sees what
// was refused.
class ConversionError : public std::runtime_error {
public:
    ConversionError(std::string text, std::string_view kind);
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

// Hexadecimal digits (either case) to their value, most significant first. Empty texts
// and any other character fail. The arithmetic is 32-bit and wraps, as the integer type
// of the protocol does; callers pass at most four digits.
std::int32_t HexToInt(std::string_view text);

// A byte item to its binary digits, bit 7 first, at least eight of them.
std::string HexToBin(std::string_view text);

// Binary digits to their value: each character's digit value times its weight, the last
// character weighing 1. Any decimal digit is taken at face value, as the definition
// says; anything else fails. The empty text is 0.
std::int32_t BinToInt(std::string_view text);

// Decimal digits only (no sign, no blank, not empty) to their value. Values that do not
// fit are reported as such rather than wrapped, so a range test on the result is sound.
// Returns false when the text does not read as a decimal number.
bool readDecimal(std::string_view text, std::uint64_t& value);
// The same reading, with the conversion error on failure.
std::uint64_t DecimalToInt(std::string_view text);

// True when the text is one or more hexadecimal digits.
bool isHexText(std::string_view text);

// Uppercase hexadecimal with at least `digits` digits (IntToHex).
std::string toHex(std::uint32_t value, int digits);

// Decimal with at least `digits` digits, zero-padded ("%.4d").
std::string toDecimal(std::int64_t value, int digits = 1);

// "0" put in front until the text has `width` characters; longer texts stay as they are.
std::string padLeft(std::string text, std::size_t width, char fill = '0');

// One Latin-1 code (0x00 to 0xFF) appended to a UTF-8 text.
void appendLatin1(std::string& out, std::uint8_t code);

} // namespace brevast::protocol
