#include "reassembler.h"

#include "commands.h"

#include <algorithm>

namespace brevast::protocol {

namespace {

// What the bytes at the start of a buffer can be, by the lengths their command allows.
struct Candidates {
    // The longest length whose last byte is the sum of the bytes before it; 0 for none.
    std::size_t longestComplete = 0;
    // Some length is longer than the bytes present, so more bytes could still make it.
    bool pending = false;
};

Candidates examine(std::span<const std::uint8_t> bytes, std::span<const std::size_t> lengths)
{
    // Lengths come shortest first, so one running sum serves every candidate.
    Candidates found;
    std::uint8_t sum = 0;
    std::size_t summed = 0;
    for (std::size_t length : lengths) {
        if (length > bytes.size()) {
            found.pending = true;
            break;
        }
        for (; summed + 1 < length; ++summed)
            sum = static_cast<std::uint8_t>(sum + bytes[summed]);
        if (bytes[length - 1] == sum)
            found.longestComplete = length;
    }
    return found;
}

std::span<const std::size_t> lengthsAt(std::span<const std::uint8_t> bytes)
{
    const std::optional<std::uint8_t> item2 =
        bytes.size() > 2 ? std::optional<std::uint8_t>(bytes[2]) : std::nullopt;
    return answerLengths(bytes[1], item2);
}

// Cuts frames from the start of the bytes and returns how many bytes were used up, frames
// and dropped bytes alike; the rest waits. When stale, no more bytes will come for what
// waits, so a start that is not yet a frame never becomes one and everything is used up.
std::size_t cutFrames(std::span<const std::uint8_t> bytes, bool stale,
                      const Reassembler::Sink& sink)
{
    std::size_t used = 0;
    while (used < bytes.size()) {
        const auto rest = bytes.subspan(used);
        if (rest.size() < 2) {
            if (!stale)
                break;
            ++used;
            continue;
        }
        const auto lengths = lengthsAt(rest);
        if (lengths.empty()) {
            ++used;
            continue;
        }
        const Candidates found = examine(rest, lengths);
        if (found.pending && !stale) {
            // A shorter answer whose sum holds is taken early only when nothing follows
            // it; with bytes after it, it may as well be the start of the longer one.
            if (found.longestComplete == rest.size()) {
                sink(rest);
                used += rest.size();
                continue;
            }
            break;
        }
        if (found.longestComplete == 0) {
            ++used;
            continue;
        }
        sink(rest.first(found.longestComplete));
        used += found.longestComplete;
    }
    return used;
}

bool isExactAnswer(std::span<const std::uint8_t> read)
{
    if (read.size() < 2)
        return false;
    const auto lengths = lengthsAt(read);
    return std::find(lengths.begin(), lengths.end(), read.size()) != lengths.end();
}

bool isHeldBack(std::span<const std::uint8_t> read)
{
    // A short capture answer whose sum does not hold may be the first bytes of the long one.
    return read[1] == codeOf(Command::Capture) && read.size() == kCaptureShort &&
           read.back() != checksum(read.first(kCaptureShort - 1));
}

} // namespace

void Reassembler::push(std::span<const std::uint8_t> read, Millis now, const Sink& sink)
{
    if (read.empty())
        return;
    // Whatever the time, these bytes arrived before anything was given up: only expire()
    // gives up, and its caller makes sure no byte waits unread on the link when it does.
    m_lastByte = now;

    if (m_buffer.empty()) {
        if (isExactAnswer(read)) {
            if (!isHeldBack(read)) {
                sink(read);
                return;
            }
            m_buffer.assign(read.begin(), read.end());
            m_heldLoneRead = read.size();
            return;
        }
        // Cut straight from the read, so a large one is not copied; only its tail waits.
        const std::size_t used = cutFrames(read, false, sink);
        auto tail = read.subspan(used);
        if (tail.size() > kMaxWaiting)
            tail = tail.last(kMaxWaiting);
        m_buffer.assign(tail.begin(), tail.end());
        return;
    }

    m_heldLoneRead.reset();
    m_buffer.insert(m_buffer.end(), read.begin(), read.end());
    std::size_t used = cutFrames(m_buffer, false, sink);
    if (m_buffer.size() - used > kMaxWaiting)
        used = m_buffer.size() - kMaxWaiting;
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(used));
}

void Reassembler::expire(Millis now, const Sink& sink)
{
    if (m_buffer.empty() || now - m_lastByte < kQuietLimit)
        return;
    if (m_heldLoneRead && *m_heldLoneRead == m_buffer.size())
        sink(m_buffer);
    else
        cutFrames(m_buffer, true, sink);
    clear();
}

std::optional<Reassembler::Millis> Reassembler::deadline() const
{
    if (m_buffer.empty())
        return std::nullopt;
    return m_lastByte + kQuietLimit;
}

std::size_t Reassembler::waiting() const
{
    return m_buffer.size();
}

void Reassembler::clear()
{
    m_buffer.clear();
    m_heldLoneRead.reset();
}

} // namespace brevast::protocol
