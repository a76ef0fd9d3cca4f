/*
 * Checks and converts text encodings, and decides which texts need the apostrophe that keeps a
 * spreadsheet from running them as formulas. One strict decoder serves both the UTF-8 test and the
 * UTF-16 conversion, so the two agree on what is well-formed, and one encoder writes the UTF-8.
 * Adding and removing the apostrophe rest on the same test, which is what makes the removal undo
 * the addition.
 */
#include "unicode.h"

#include <array>
#include <cstdint>

namespace brevast::text {

namespace {

// Windows-1252's 0x80 to 0x9F; the rest of its bytes are Latin-1's.
constexpr std::array<char16_t, 32> kWindows1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

// Six bits go into each trailing byte and the rest into the lead byte: U+00E9 becomes C3 A9. The
// code is not checked here, so a surrogate would be written as it comes.
void appendUtf8(std::string& out, char32_t code)
{
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

namespace {

// The code point starting at `i` and its length in bytes, or a length of 0 when the bytes
// there are not well-formed UTF-8.
struct Decoded {
    char32_t code = 0;
    std::size_t length = 0;
};

// `i` must lie inside `bytes`: the lead byte is read before any length test.
Decoded decodeAt(std::string_view bytes, std::size_t i)
{
    const auto byte = [&](std::size_t at) {
        return static_cast<std::uint8_t>(bytes[at]);
    };
    const std::uint8_t lead = byte(i);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    char32_t code = 0;
    // The smallest code that needs this length. E0 80 80 decodes to 0, below 0x800, and is refused
    // as overlong.
    char32_t lowest = 0;
    // C0 and C1 could only start overlong forms, and F5 and above only codes past U+10FFFF; 80 to
    // BF are trailing bytes and cannot lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
        return {};
    }
    if (i + length > bytes.size())
        return {};
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return {};
        code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return {};
    return {code, length};
}

bool isFormulaStart(char c)
{
    return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r';
}

} // namespace

bool isUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const Decoded d = decodeAt(bytes, i);
        if (d.length == 0)
            return false;
        i += d.length;
    }
    return true;
}

std::string windows1252ToUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte >= 0x80 && byte <= 0x9F)
            appendUtf8(out, kWindows1252High[byte - 0x80]);
        else
            appendUtf8(out, byte);
    }
    return out;
}

std::u16string utf8ToUtf16(std::string_view utf8)
{
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        Decoded d = decodeAt(utf8, i);
        if (d.length == 0) // not expected: the readers hand over well-formed UTF-8
            d = {0xFFFD, 1};
        // The length is at least 1 by now, so the loop always moves on.
        i += d.length;
        if (d.code < 0x10000) {
            out += static_cast<char16_t>(d.code);
        } else {
            // A surrogate pair: U+1F600 leaves 0xF600, whose upper ten bits give D83D and lower
            // ten DE00.
            const char32_t v = d.code - 0x10000;
            out += static_cast<char16_t>(0xD800 + (v >> 10));
            out += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        }
    }
    return out;
}

bool needsFormulaGuard(std::string_view text)
{
    // Leading apostrophes are looked past, so that '=2 gets one more as well; otherwise the import
    // would take off the one it came with.
    const std::size_t first = text.find_first_not_of('\'');
    return first != std::string_view::npos && isFormulaStart(text[first]);
}

std::string_view withoutFormulaGuard(std::string_view text)
{
    if (!text.empty() && text.front() == '\'' && needsFormulaGuard(text))
        text.remove_prefix(1);
    return text;
}

} // namespace brevast::text
