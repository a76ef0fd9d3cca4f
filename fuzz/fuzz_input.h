#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace brevast::fuzz {

// Values read off a fuzz input one after another. Past the input's end every number is 0 and
// every text empty, so any input is a complete form. Numbers take two bytes, high first;
// texts a length byte, then their characters.
class InputReader {
public:
    explicit InputReader(std::span<const std::uint8_t> data) : m_data(data) {}

    std::uint8_t byte()
    {
        if (m_data.empty())
            return 0;
        const std::uint8_t b = m_data.front();
        m_data = m_data.subspan(1);
        return b;
    }

    std::uint16_t word()
    {
        const std::uint16_t high = byte();
        return static_cast<std::uint16_t>(high << 8 | byte());
    }

    // A number from low to high, both included: just outside a range is as likely as inside.
    int inRange(int low, int high) { return low + word() % (high - low + 1); }

    // Up to maxLength bytes, as they are.
    std::string text(std::size_t maxLength)
    {
        const std::size_t length = std::min<std::size_t>(byte() % (maxLength + 1), m_data.size());
        std::string out(reinterpret_cast<const char*>(m_data.data()), length);
        m_data = m_data.subspan(length);
        return out;
    }

    // Up to maxLength characters: a byte below 0xF0 is that Latin-1 character, a byte from
    // 0xF0 up is followed by a number that is the UTF-16 code, so any code can be reached.
    std::u16string text16(std::size_t maxLength)
    {
        const std::size_t length = byte() % (maxLength + 1);
        std::u16string out;
        for (std::size_t i = 0; i < length && !m_data.empty(); ++i) {
            const std::uint8_t b = byte();
            out.push_back(b < 0xF0 ? static_cast<char16_t>(b) : static_cast<char16_t>(word()));
        }
        return out;
    }

    std::span<const std::uint8_t> rest() const { return m_data; }

private:
    std::span<const std::uint8_t> m_data;
};

// A Latin-1 text (codes up to 0xFF) as UTF-8.
inline std::string latin1ToUtf8(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

} // namespace brevast::fuzz
