#include "frame.h"

#include "conversions.h"

namespace brevast::protocol {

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
    return toHex(m_bytes[k], 2);
}

std::string ByteItems::join(std::size_t first, std::size_t last) const
{
    std::string out;
    if (last >= first)
        out.reserve(2 * (last - first + 1));
    for (std::size_t k = first; k <= last; ++k)
        out += item(k);
    return out;
}

} // namespace brevast::protocol
