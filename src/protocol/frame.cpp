#include "frame.h"

#include "conversions.h"

#include <array>

namespace brevast::protocol {

namespace {

// The item of every byte value, so that making one is a copy of two characters: decoders
// ask for dozens per frame, and reports can come in floods.
constexpr std::array<std::array<char, 2>, 256> kItems = [] {
    constexpr char digits[] = "0123456789ABCDEF";
    std::array<std::array<char, 2>, 256> items{};
    for (std::size_t value = 0; value < items.size(); ++value)
        items[value] = {digits[value >> 4], digits[value & 0xF]};
    return items;
}();

} // namespace

std::uint8_t checksum(std::span<const std::uint8_t> bytes)
{
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes)
        sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

Bytes encodeFrame(std::string_view frameText)
{
    // An odd text would leave its last digit to be paired with the checksum's first one
    // and send a byte nobody composed; it is refused like any other bad pair.
    if (frameText.size() % 2 != 0)
        throw ConversionError(std::string(frameText), "hexadecimal");

    Bytes bytes;
    bytes.reserve(frameText.size() / 2 + 1);
    for (std::size_t i = 0; i < frameText.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(HexToInt(frameText.substr(i, 2))));
    if (bytes.size() > 1)
        bytes.push_back(checksum(bytes));
    return bytes;
}

std::string toFrameText(std::span<const std::uint8_t> bytes)
{
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes)
        text += toHex(b, 2);
    return text;
}

std::optional<ByteItems> ByteItems::from(std::span<const std::uint8_t> chunk)
{
    if (chunk.size() > kCapacity)
        return std::nullopt;
    return ByteItems(chunk);
}

std::string ByteItems::item(std::size_t k) const
{
    if (k >= m_bytes.size())
        return {};
    return std::string(kItems[m_bytes[k]].data(), 2);
}

std::string ByteItems::join(std::size_t first, std::size_t last) const
{
    std::string out;
    if (last >= first)
        out.reserve(2 * (last - first + 1));
    for (std::size_t k = first; k <= last && k < m_bytes.size(); ++k)
        out.append(kItems[m_bytes[k]].data(), 2);
    return out;
}

} // namespace brevast::protocol
