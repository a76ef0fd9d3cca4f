#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

// The few calls the link makes on the platform's own TCP sockets (BSD sockets, or Winsock
// on Windows), each failure as the platform's own error number: errno, or the Winsock code.
// Qt's sockets keep that number to themselves and hand out a coarse kind and a text in the
// user's language, which nothing can read a number back from; these calls keep it. No Qt
// here: the link watches the descriptor with Qt's event loop.
namespace brevast::connection::native {

// A socket descriptor (a SOCKET on Windows), the type Qt's notifiers take.
using Descriptor = std::intptr_t;
inline constexpr Descriptor kNoSocket = -1;

// Link health: a central that lost power or a pulled cable sends nothing more, not even a
// close. An idle connection is probed after 5 s of silence, every 2 s, and given up after
// 3 probes go unanswered; data left unacknowledged for 10 s gives the connection up too,
// where the platform has that limit.
inline constexpr std::chrono::seconds kKeepAliveIdle{5};
inline constexpr std::chrono::seconds kKeepAliveInterval{2};
inline constexpr int kKeepAliveProbes = 3;
inline constexpr std::chrono::seconds kUnacknowledgedLimit{10};

// Sockets need the platform's network layer started (Winsock) while any exists; one of
// these per user. Nothing to do elsewhere.
class NetworkUse {
public:
    NetworkUse();
    ~NetworkUse();
    NetworkUse(const NetworkUse&) = delete;
    NetworkUse& operator=(const NetworkUse&) = delete;
};

// The platform's number for a connection attempt or a connection that timed out (ETIMEDOUT,
// 110 on Linux; WSAETIMEDOUT, 10060, on Windows).
int timedOut();

// True for an error that says the connection itself is gone: reset or aborted by the peer,
// or found dead (timed out, the peer or its network unreachable).
bool endsConnection(int error);

// A new non-blocking TCP socket with the health settings above, its connection to the IPv4
// address (host byte order) started. `error` is 0 while the attempt goes on (its outcome
// shows when the socket turns writable: see pendingError); otherwise the attempt failed at
// once, and no socket is left.
struct Attempt {
    Descriptor socket = kNoSocket;
    int error = 0;
};
Attempt startConnecting(std::uint32_t address, std::uint16_t port);

// The outcome of the connection attempt once the socket is writable (SO_ERROR): 0 when
// connected.
int pendingError(Descriptor socket);

// True once the connection attempt has settled, either way, asked without waiting. Winsock
// tells a failed attempt only to those watching for it when it fails: a socket notifier
// armed after the failure (Qt arms its notifiers from the event loop, after connect()) hears
// nothing, so the link also asks.
bool attemptSettled(Descriptor socket);

// One call of the system's receive or send, without waiting. The count of bytes moved; for
// a receive, 0 when the peer closed the connection; -1 on failure, with `error` set (see
// wouldBlock).
std::ptrdiff_t receive(Descriptor socket, std::span<std::uint8_t> into, int& error);
std::ptrdiff_t send(Descriptor socket, std::span<const std::uint8_t> bytes, int& error);
// The failure only says that the call would have had to wait.
bool wouldBlock(int error);

// An IPv4 address (host byte order) and a port.
struct Address {
    std::uint32_t address = 0;
    std::uint16_t port = 0;
};
// The connected socket's own end and its peer's; zeros where the system cannot tell.
Address localAddress(Descriptor socket);
Address peerAddress(Descriptor socket);

// Received bytes the system holds for the socket, not read yet.
std::size_t unreadBytes(Descriptor socket);

void closeSocket(Descriptor socket);

} // namespace brevast::connection::native
