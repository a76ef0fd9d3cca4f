/*
 * Turns protocol texts into numbers and back, one character at a time, with no state kept between
 * calls. One digit reader serves both the hexadecimal parser and the hexadecimal test, so the two
 * accept the same characters. The parsers throw with the whole refused text, while the decimal
 * reader returns false and leaves throwing to its wrapper. The number writers share one padding
 * helper, which widens but never cuts.
 */
#include "conversions.h"

#include <iterator>
#include <limits>

namespace brevast::protocol {

namespace {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// The base class is built before the member, so the message copies the text before it is moved
// away.
ConversionError::ConversionError(std::string text, std::string_view kind)
    : std::runtime_error("'" + text + "' não é um valor " + std::string(kind) + " válido"),
      m_text(std::move(text))
{}

std::int32_t HexToInt(std::string_view text)
{
    if (text.empty())
        throw ConversionError(std::string(text), "hexadecimal");
    std::uint32_t value = 0;
    for (char c : text) {
        const int digit = hexDigitValue(c);
        if (digit < 0)
            throw ConversionError(std::string(text), "hexadecimal");
        // Unsigned, so that overflow wraps instead of being undefined; "2A" gives 2, then 2 * 16 +
        // 10 = 42.
        value = value * 16u + static_cast<std::uint32_t>(digit);
    }
    return static_cast<std::int32_t>(value);
}

std::string HexToBin(std::string_view text)
{
    // The bits of the 32-bit value; a byte item never sets the sign bit.
    auto v = static_cast<std::uint32_t>(HexToInt(text));
    std::string bits;
    if (v == 0)
        bits = "0";
    // Bits come off the low end, so each goes in front: "1A" gives 11010, padded to 00011010.
    while (v != 0) {
        bits.insert(bits.begin(), static_cast<char>('0' + (v & 1u)));
        v >>= 1;
    }
    return padLeft(std::move(bits), 8);
}

std::int32_t BinToInt(std::string_view text)
{
    std::uint32_t value = 0;
    std::uint32_t weight = 1;
    for (auto it = text.rbegin(); it != text.rend(); ++it) {
        if (*it < '0' || *it > '9')
            throw ConversionError(std::string(text), "binário");
        // "12" gives 2 * 1 + 1 * 2 = 4.
        value += static_cast<std::uint32_t>(*it - '0') * weight;
        weight *= 2u;
    }
    return static_cast<std::int32_t>(value);
}

bool readDecimal(std::string_view text, std::uint64_t& value)
{
    if (text.empty())
        return false;
    constexpr std::uint64_t cap = std::numeric_limits<std::uint32_t>::max();
    std::uint64_t v = 0;
    // The loop runs on after saturating, so a bad character late in a long text is still refused.
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        // Saturate: anything above 32 bits is "too large" to every caller.
        v = v > cap ? v : v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    // Written only on success; a refused text leaves the caller's variable untouched.
    value = v;
    return true;
}

std::uint64_t DecimalToInt(std::string_view text)
{
    std::uint64_t value = 0;
    if (!readDecimal(text, value))
        throw ConversionError(std::string(text), "decimal");
    return value;
}

bool isHexText(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text) {
        if (hexDigitValue(c) < 0)
            return false;
    }
    return true;
}

std::string toHex(std::uint32_t value, int digits)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Written from the last digit back; 32 bits have at most eight.
    char text[8];
    char* first = std::end(text);
    // The body runs at least once, so zero still gets a digit.
    do {
        *--first = kDigits[value & 0xFu];
        value >>= 4;
    } while (value != 0);
    return padLeft(std::string(first, std::end(text)), static_cast<std::size_t>(digits));
}

std::string toDecimal(std::int64_t value, int digits)
{
    const bool negative = value < 0;
    std::string out = std::to_string(negative ? -value : value);
    out = padLeft(std::move(out), static_cast<std::size_t>(digits));
    // The sign goes on after padding and is not counted in the width: -5 with two digits is "-05".
    return negative ? "-" + out : out;
}

std::string padLeft(std::string text, std::size_t width, char fill)
{
    if (text.size() < width)
        text.insert(0, width - text.size(), fill);
    return text;
}

void appendLatin1(std::string& out, std::uint8_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else {
        // Two UTF-8 bytes, the top two bits in the first: 0xE7 becomes 0xC3 0xA7.
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

} // namespace brevast::protocol
