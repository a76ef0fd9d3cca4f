#pragma once

#include "commands.h"
#include "frame.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace brevast::protocol {

// Cuts the byte stream of one connection into frames. TCP may split a frame over reads or
// join several in one; checksums are used only to find boundaries in such reads.
//
// - A read that is exactly one known answer, with nothing waiting, is a frame as it is,
//   checksum unchecked. A 7-byte capture answer with a wrong checksum is the exception:
//   it may be the start of the 174-byte one, so it waits for the quiet limit.
// - Otherwise bytes are buffered and cut from the start: a known command byte, one of its
//   answer lengths, and a last byte that is the sum of the others make a frame.
// - A start that may still grow into a frame waits for more bytes until kQuietLimit passes
//   without a new byte; a start that cannot become a frame loses its first byte and the
//   search goes on from the next, so garbage costs only itself. Only expire() gives up what
//   waits: bytes pushed late, after a pause of the program, still join what came before.
// - Of the capture answer's two lengths the longer wins when both sums hold; the shorter
//   is taken early only when the buffer ends right after it.
//
// Time is injected: every call says what time it is, in milliseconds of any steady clock.
class Reassembler {
public:
    using Millis = std::chrono::milliseconds;
    using Sink = std::function<void(std::span<const std::uint8_t> frame)>;

    // Why bytes were given up.
    enum class GiveUp {
        UnknownStart,    // no answer starts with this command byte
        WrongChecksum,   // every length its command allows is there, and no sum holds
        IdleLimit,       // kQuietLimit passed before the start could grow into a frame
        OverBound,       // more waited than kMaxWaiting: the oldest bytes went
        ConnectionEnded, // the connection ended while they waited for more
    };
    // A run of bytes given up one after the other, with the reason its first byte went;
    // valid only during the call.
    using GivenUp = std::function<void(std::span<const std::uint8_t> bytes, GiveUp reason)>;

    static constexpr Millis kQuietLimit{1000};
    // What may wait after a read has been cut: a few of the longest answers.
    static constexpr std::size_t kMaxWaiting = 4 * kLongestAnswer;

    // Takes one read and hands every frame found to the sink, in arrival order. Nothing is
    // given up by time here, however long ago the last byte came. The frame is valid only
    // during the call. The sink must not throw and must not call back into this
    // reassembler.
    void push(std::span<const std::uint8_t> read, Millis now, const Sink& sink);

    // Gives up what has waited kQuietLimit without a new byte, handing on the frames that
    // can still be cut from it. Call it at deadline(), once no byte waits unread on the
    // link; earlier calls change nothing.
    void expire(Millis now, const Sink& sink);

    // When expire() has work to do; nothing while no byte waits.
    std::optional<Millis> deadline() const;

    // Bytes waiting for more.
    std::size_t waiting() const;

    // Forgets every waiting byte (a new connection starts clean).
    void clear();

    // The connection ends: whatever waits can never become a frame and is given up as one
    // run, so that every byte pushed is either in a frame or told as given up.
    void end();

    // Told of every run of bytes given up, as it is given up, in order with the frames;
    // nobody by default. It must not throw and must not call back into this reassembler.
    void onGivenUp(GivenUp givenUp) { m_givenUp = std::move(givenUp); }

private:
    // The bytes waiting for more; a call compacts it once, never byte by byte.
    Bytes m_buffer;
    // When the last byte arrived; the quiet limit runs from here.
    Millis m_lastByte{0};
    // Size of a lone read that is a whole answer but was held back (see class comment);
    // any byte that follows it cancels the hold.
    std::optional<std::size_t> m_heldLoneRead;
    GivenUp m_givenUp;
};

} // namespace brevast::protocol
