#pragma once

#include "connection/ports.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

// A pcapng capture of what one TCP client carried, as Wireshark and tshark read it: one
// section, one interface of raw IPv4 packets with times to the microsecond, and each
// connection as complete IPv4 + TCP packets between its real ends: the three-way handshake,
// one segment per write or read of the link with consecutive sequence and acknowledgement
// numbers, and the close. Nothing of it was on the wire as such: the packets are made up from
// what the program handed to the system and got from it, so that the protocol's tools see one
// clean stream (no retransmission, no lost segment, no window filled).
namespace brevast::capture {

using Micros = std::chrono::microseconds;

// Which end sent a segment.
enum class Side { Local, Remote };

// How a connection ended: closed by this end or by the central (each a FIN the other end
// answers), or reset after a socket error.
enum class Ending { LocalClose, RemoteClose, Reset };

class TcpCapture {
public:
    // Where the blocks go, as they are made: a handshake, a segment (with the acknowledgement
    // before it, when one is due) or a close, each in one call.
    using Out = std::function<void(std::span<const std::uint8_t> blocks)>;

    // The most payload one packet carries; a longer write or read is cut into packets of
    // this size (the link reads at most a few kilobytes at a time, so it is rare).
    static constexpr std::size_t kMaxPayload = 16384;
    // What each end offers as its window, without scaling.
    static constexpr std::uint16_t kWindow = 65535;
    // Bytes one end may have sent without the other acknowledging them: past this the other
    // end acknowledges before more are sent, so no segment fills the window.
    static constexpr std::size_t kAckEvery = 32768;

    // Writes the section header and the interface description.
    explicit TcpCapture(Out out);

    // A connection between these ends opens (the handshake); one still open is closed first.
    void open(const connection::Endpoints& ends, Micros when);
    // One write (Local) or read (Remote) of the link. Bytes between other ends than the open
    // connection's open that connection first.
    void carry(Side from, std::span<const std::uint8_t> bytes, const connection::Endpoints& ends,
               Micros when);
    // The open connection ends; nothing happens when none is open.
    void close(Ending ending, Micros when);

    bool isOpen() const { return m_open; }

private:
    struct End {
        std::uint32_t address = 0;
        std::uint16_t port = 0;
        std::uint32_t next = 0;  // the sequence number of its next byte
        std::uint32_t acked = 0; // of its bytes, what the other end has acknowledged
        std::uint16_t ipId = 0;
    };

    End& end(Side side) { return side == Side::Local ? m_local : m_remote; }
    // One packet from `side`, the other end's next byte acknowledged (but in the first SYN).
    void packet(Side side, std::uint8_t flags, std::span<const std::uint8_t> payload, Micros when);
    void flush();

    Out m_out;
    std::vector<std::uint8_t> m_blocks;
    bool m_open = false;
    connection::Endpoints m_ends;
    End m_local;
    End m_remote;
};

} // namespace brevast::capture
