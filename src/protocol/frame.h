#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Frames: offset 0 is 0x00 in every request, offset 1 the command byte, the last byte the
// low 8 bits of the sum of every byte before it. Requests are composed as frame texts
// (uppercase hexadecimal pairs, checksum left out) and become bytes only when sent.
namespace brevast::protocol {

using Bytes = std::vector<std::uint8_t>;

// The low 8 bits of the sum of the bytes.
std::uint8_t checksum(std::span<const std::uint8_t> bytes);

// The bytes on the wire for a frame text (EnviaFrame's encoding). A text of two or more
// pairs gets its checksum appended; one pair goes out as its single byte (the record
// prompt "00"), and the empty text gives no bytes. Throws ConversionError, before any
// byte exists, when a pair is not two hexadecimal digits, an odd text included.
Bytes encodeFrame(std::string_view frameText);

// Bytes as uppercase hexadecimal pairs without separators.
std::string toFrameText(std::span<const std::uint8_t> bytes);

// A received chunk seen as byte items: item k is the byte at offset k as two uppercase
// hexadecimal digits, and every item at or past the chunk's end is the empty text, so a
// comparison with a literal fails there. The items view the chunk; they live while it
// does, which is one dispatch.
class ByteItems {
public:
    static constexpr std::size_t kCapacity = 2000;

    // No items for a chunk longer than kCapacity bytes.
    static std::optional<ByteItems> from(std::span<const std::uint8_t> chunk);

    std::size_t size() const { return m_bytes.size(); }
    std::string item(std::size_t k) const;
    // Items first to last (inclusive) joined without separators.
    std::string join(std::size_t first, std::size_t last) const;
    // The value of item k; only for offsets inside the chunk.
    std::uint8_t byte(std::size_t k) const { return m_bytes[k]; }
    std::span<const std::uint8_t> bytes() const { return m_bytes; }

private:
    explicit ByteItems(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::span<const std::uint8_t> m_bytes;
};

} // namespace brevast::protocol
