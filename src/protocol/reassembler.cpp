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

using GiveUp = Reassembler::GiveUp;

// The bytes given up one after the other in the bytes being cut, told as one run when a
// frame or the end of the call interrupts them.
class Dropped {
public:
    Dropped(std::span<const std::uint8_t> bytes, const Reassembler::GivenUp& givenUp)
        : m_bytes(bytes), m_givenUp(givenUp)
    {}
    ~Dropped() { flush(); }
    Dropped(const Dropped&) = delete;
    Dropped& operator=(const Dropped&) = delete;

    // Bytes `from` to `to` (exclusive) are given up for `reason`.
    void add(std::size_t from, std::size_t to, GiveUp reason)
    {
        if (!m_givenUp || from == to)
            return;
        if (m_count > 0 && m_first + m_count != from)
            flush();
        if (m_count == 0) {
            m_first = from;
            m_reason = reason;
        }
        m_count += to - from;
    }
    void flush()
    {
        if (m_count > 0)
            m_givenUp(m_bytes.subspan(m_first, m_count), m_reason);
        m_count = 0;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    const Reassembler::GivenUp& m_givenUp;
    std::size_t m_first = 0;
    std::size_t m_count = 0;
    GiveUp m_reason = GiveUp::UnknownStart;
};

// Cuts frames from the start of the bytes and returns how many bytes were used up, frames
// and dropped bytes alike; the rest waits. When stale, no more bytes will come for what
// waits, so a start that is not yet a frame never becomes one and everything is used up.
std::size_t cutFrames(std::span<const std::uint8_t> bytes, bool stale,
                      const Reassembler::Sink& sink, Dropped& dropped)
{
    std::size_t used = 0;
    const auto drop = [&](GiveUp reason) {
        dropped.add(used, used + 1, reason);
        ++used;
    };
    const auto take = [&](std::span<const std::uint8_t> frame) {
        dropped.flush();
        sink(frame);
        used += frame.size();
    };
    while (used < bytes.size()) {
        const auto rest = bytes.subspan(used);
        if (rest.size() < 2) {
            if (!stale)
                break;
            drop(GiveUp::IdleLimit);
            continue;
        }
        const auto lengths = lengthsAt(rest);
        if (lengths.empty()) {
            drop(GiveUp::UnknownStart);
            continue;
        }
        const Candidates found = examine(rest, lengths);
        if (found.pending && !stale) {
            // A shorter answer whose sum holds is taken early only when nothing follows
            // it; with bytes after it, it may as well be the start of the longer one.
            if (found.longestComplete == rest.size()) {
                take(rest);
                continue;
            }
            break;
        }
        if (found.longestComplete == 0) {
            drop(found.pending ? GiveUp::IdleLimit : GiveUp::WrongChecksum);
            continue;
        }
        take(rest.first(found.longestComplete));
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
        Dropped dropped(read, m_givenUp);
        std::size_t used = cutFrames(read, false, sink, dropped);
        if (read.size() - used > kMaxWaiting) {
            dropped.add(used, read.size() - kMaxWaiting, GiveUp::OverBound);
            used = read.size() - kMaxWaiting;
        }
        dropped.flush();
        m_buffer.assign(read.begin() + static_cast<std::ptrdiff_t>(used), read.end());
        return;
    }

    m_heldLoneRead.reset();
    m_buffer.insert(m_buffer.end(), read.begin(), read.end());
    Dropped dropped(m_buffer, m_givenUp);
    std::size_t used = cutFrames(m_buffer, false, sink, dropped);
    if (m_buffer.size() - used > kMaxWaiting) {
        dropped.add(used, m_buffer.size() - kMaxWaiting, GiveUp::OverBound);
        used = m_buffer.size() - kMaxWaiting;
    }
    dropped.flush();
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(used));
}

void Reassembler::expire(Millis now, const Sink& sink)
{
    if (m_buffer.empty() || now - m_lastByte < kQuietLimit)
        return;
    if (m_heldLoneRead && *m_heldLoneRead == m_buffer.size()) {
        sink(m_buffer);
    } else {
        Dropped dropped(m_buffer, m_givenUp);
        cutFrames(m_buffer, true, sink, dropped);
    }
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

void Reassembler::end()
{
    if (!m_buffer.empty() && m_givenUp)
        m_givenUp(m_buffer, GiveUp::ConnectionEnded);
    clear();
}

void Reassembler::clear()
{
    m_buffer.clear();
    m_heldLoneRead.reset();
}

} // namespace brevast::protocol
