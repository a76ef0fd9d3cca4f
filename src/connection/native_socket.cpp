/*
 * Wraps the platform's TCP calls so that the link sees one set of functions and plain error
 * numbers. startConnecting makes a socket non-blocking, applies the health settings and begins the
 * connection; the caller then waits for attemptSettled or writability and reads the outcome with
 * pendingError. After that, receive and send each move what the system will take at once, and
 * wouldBlock and endsConnection sort their failures. The functions keep no state between calls:
 * the caller owns the descriptor and must pass it to closeSocket.
 */
#include "native_socket.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h: the keepalive values' structure and control code.
#include <mstcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace brevast::connection::native {

namespace {

using std::chrono::milliseconds;

#ifdef _WIN32
using Handle = SOCKET;
using OptionLength = int;
int lastError()
{
    return WSAGetLastError();
}
#else
using Handle = int;
using OptionLength = socklen_t;
int lastError()
{
    return errno;
}
#endif

Handle handle(Descriptor socket)
{
    return static_cast<Handle>(socket);
}

// The size of Value becomes the option's length, so callers cast to the type the platform expects
// for that option.
template <class Value> void setOption(Descriptor socket, int level, int name, Value value)
{
    // Best effort, as for every health setting: a system that refuses one still connects,
    // as it did before there were any.
    ::setsockopt(handle(socket), level, name, reinterpret_cast<const char*>(&value),
                 static_cast<OptionLength>(sizeof value));
}

void keepHealthy(Descriptor socket)
{
    // Keepalive must be switched on for the timings below to matter. With 5 s idle and 3 probes 2
    // s apart, a silent peer is given up after about 5 + 3 * 2 = 11 s.
    setOption(socket, SOL_SOCKET, SO_KEEPALIVE, 1);
#ifdef _WIN32
    // Winsock takes idle time and interval together, in milliseconds; the probe count is
    // the system's (10) unless TCP_KEEPCNT exists (Windows 10 1703 on).
    tcp_keepalive values{};
    values.onoff = 1;
    // The constants are in seconds and convert here: 5 s becomes 5000, and the interval below
    // becomes 2000.
    values.keepalivetime = static_cast<ULONG>(milliseconds(kKeepAliveIdle).count());
    values.keepaliveinterval = static_cast<ULONG>(milliseconds(kKeepAliveInterval).count());
    DWORD returned = 0;
    ::WSAIoctl(handle(socket), SIO_KEEPALIVE_VALS, &values, sizeof values, nullptr, 0, &returned,
               nullptr, nullptr);
#ifdef TCP_KEEPCNT
    setOption(socket, IPPROTO_TCP, TCP_KEEPCNT, static_cast<DWORD>(kKeepAliveProbes));
#endif
#ifdef TCP_MAXRT
    // Windows' limit for unacknowledged data, in seconds.
    setOption(socket, IPPROTO_TCP, TCP_MAXRT, static_cast<DWORD>(kUnacknowledgedLimit.count()));
#endif
#else
#ifdef TCP_KEEPIDLE
    setOption(socket, IPPROTO_TCP, TCP_KEEPIDLE, static_cast<int>(kKeepAliveIdle.count()));
#elif defined(TCP_KEEPALIVE)
    // On systems without TCP_KEEPIDLE, such as macOS, this option holds the idle time, also in
    // seconds.
    setOption(socket, IPPROTO_TCP, TCP_KEEPALIVE, static_cast<int>(kKeepAliveIdle.count()));
#endif
    setOption(socket, IPPROTO_TCP, TCP_KEEPINTVL, static_cast<int>(kKeepAliveInterval.count()));
    setOption(socket, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
#ifdef TCP_USER_TIMEOUT
    // This option counts in milliseconds, unlike the keepalive ones, so 10 s is passed as 10000.
    setOption(socket, IPPROTO_TCP, TCP_USER_TIMEOUT,
              static_cast<unsigned>(milliseconds(kUnacknowledgedLimit).count()));
#endif
#endif
}

// A socket that waits for nothing and, where writing to a closed connection would raise
// SIGPIPE and no send flag prevents it, is told not to.
bool makeNonBlocking(Descriptor socket)
{
#ifdef _WIN32
    u_long on = 1;
    return ::ioctlsocket(handle(socket), FIONBIO, &on) == 0;
#else
#if defined(SO_NOSIGPIPE) && !defined(MSG_NOSIGNAL)
    setOption(socket, SOL_SOCKET, SO_NOSIGPIPE, 1);
#endif
    // The present flags are read first so that adding O_NONBLOCK keeps the others. FD_CLOEXEC
    // stops a program started from this one from inheriting the socket and holding the connection
    // open.
    const int flags = ::fcntl(handle(socket), F_GETFL);
    return flags != -1 && ::fcntl(handle(socket), F_SETFL, flags | O_NONBLOCK) == 0 &&
           ::fcntl(handle(socket), F_SETFD, FD_CLOEXEC) == 0;
#endif
}

bool stillConnecting(int error)
{
#ifdef _WIN32
    return error == WSAEWOULDBLOCK;
#else
    // A connect() interrupted by a signal carries on in the background, so EINTR counts as under
    // way and the call is not repeated.
    return error == EINPROGRESS || error == EINTR;
#endif
}

} // namespace

#ifdef _WIN32
NetworkUse::NetworkUse()
{
    // A failure shows as the Winsock error of the first socket call.
    WSADATA data;
    ::WSAStartup(MAKEWORD(2, 2), &data);
}

// Winsock counts its startups, so each cleanup undoes one and the layer stays up while another
// user remains.
NetworkUse::~NetworkUse()
{
    ::WSACleanup();
}
#else
NetworkUse::NetworkUse() = default;
NetworkUse::~NetworkUse() = default;
#endif

int timedOut()
{
#ifdef _WIN32
    return WSAETIMEDOUT;
#else
    return ETIMEDOUT;
#endif
}

bool endsConnection(int error)
{
#ifdef _WIN32
    switch (error) {
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    case WSAESHUTDOWN:
    case WSAETIMEDOUT:
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
    case WSAENETDOWN:
        return true;
    default:
        return false;
    }
#else
    switch (error) {
    case ECONNRESET:
    case ECONNABORTED:
    case ENETRESET:
    // Given by a send after the connection has been shut for writing; WSAESHUTDOWN is the nearest
    // Winsock code.
    case EPIPE:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN:
        return true;
    // Other errors are reported by QtLink through linkError first, not as a plain lost connection.
    default:
        return false;
    }
#endif
}

Attempt startConnecting(std::uint32_t address, std::uint16_t port)
{
    const Handle created = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#ifdef _WIN32
    // SOCKET is unsigned, so a test for a negative value would never be true here.
    if (created == INVALID_SOCKET)
        return {kNoSocket, lastError()};
#else
    if (created < 0)
        return {kNoSocket, lastError()};
#endif
    const auto socket = static_cast<Descriptor>(created);
    if (!makeNonBlocking(socket)) {
        // Read before closing, because the close may overwrite the system's last error.
        const int error = lastError();
        closeSocket(socket);
        return {kNoSocket, error};
    }
    keepHealthy(socket);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // The wire wants the high byte first: port 0x1234 is stored as the bytes 12 34 on any machine.
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(handle(socket), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        const int error = lastError();
        if (!stillConnecting(error)) {
            closeSocket(socket);
            return {kNoSocket, error};
        }
    }
    // A connection made at once looks the same as one still under way; the caller learns which
    // when the socket turns writable.
    return {socket, 0};
}

int pendingError(Descriptor socket)
{
    // Reading SO_ERROR also clears it, so the outcome should be taken once and kept. If the query
    // itself fails, its own error is returned instead.
    int error = 0;
    OptionLength length = sizeof error;
    if (::getsockopt(handle(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                     &length) != 0)
        return lastError();
    return error;
}

bool attemptSettled(Descriptor socket)
{
#ifdef _WIN32
    // A connected socket is writable; a failed attempt shows among the exceptions.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(handle(socket), &writable);
    FD_SET(handle(socket), &failed);
    // A zero timeout makes select() return at once. Its first argument is ignored by Winsock.
    timeval now{};
    return ::select(0, nullptr, &writable, &failed, &now) > 0;
#else
    pollfd watched{handle(socket), POLLOUT, 0};
    // POLLERR and POLLHUP are reported without being asked for, so a failed attempt counts as
    // settled too. A failed poll() counts as not settled, and the next check asks again.
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLOUT | POLLERR | POLLHUP)) != 0;
#endif
}

std::ptrdiff_t receive(Descriptor socket, std::span<std::uint8_t> into, int& error)
{
#ifdef _WIN32
    const int got = ::recv(handle(socket), reinterpret_cast<char*>(into.data()),
                           static_cast<int>(into.size()), 0);
    if (got == SOCKET_ERROR) {
        error = lastError();
        return -1;
    }
    return got;
#else
    // The buffer must not be empty: a read of no bytes also returns 0, which callers take as the
    // peer's close.
    ssize_t got = 0;
    // A signal that arrives before any data is no failure of the connection, so the call is
    // repeated.
    do {
        got = ::recv(handle(socket), into.data(), into.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        error = errno;
        return -1;
    }
    return got;
#endif
}

std::ptrdiff_t send(Descriptor socket, std::span<const std::uint8_t> bytes, int& error)
{
#ifdef _WIN32
    const int sent = ::send(handle(socket), reinterpret_cast<const char*>(bytes.data()),
                            static_cast<int>(bytes.size()), 0);
    if (sent == SOCKET_ERROR) {
        error = lastError();
        return -1;
    }
    return sent;
#else
#ifdef MSG_NOSIGNAL
    // A connection the peer has reset must fail the call, not end the program.
    constexpr int flags = MSG_NOSIGNAL;
#else
    constexpr int flags = 0;
#endif
    ssize_t sent = 0;
    do {
        sent = ::send(handle(socket), bytes.data(), bytes.size(), flags);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        error = errno;
        return -1;
    }
    // The count may be short: if 60 of 100 bytes are taken, the caller must keep the other 40 and
    // send them later, as QtLink does.
    return sent;
#endif
}

namespace {

template <class Call> Address addressBy(Descriptor socket, Call call)
{
    sockaddr_in name{};
    OptionLength length = sizeof name;
    // A failed call or a family other than IPv4 gives zeros, since the fields read below only have
    // meaning for IPv4.
    if (call(handle(socket), reinterpret_cast<sockaddr*>(&name), &length) != 0 ||
        name.sin_family != AF_INET)
        return {};
    return {ntohl(name.sin_addr.s_addr), ntohs(name.sin_port)};
}

} // namespace

Address localAddress(Descriptor socket)
{
    return addressBy(socket, [](auto s, sockaddr* name, OptionLength* length) {
        return ::getsockname(s, name, length);
    });
}

Address peerAddress(Descriptor socket)
{
    return addressBy(socket, [](auto s, sockaddr* name, OptionLength* length) {
        return ::getpeername(s, name, length);
    });
}

bool wouldBlock(int error)
{
#ifdef _WIN32
    return error == WSAEWOULDBLOCK;
#else
    // POSIX allows the two numbers to differ, so both are tested.
    return error == EAGAIN || error == EWOULDBLOCK;
#endif
}

std::size_t unreadBytes(Descriptor socket)
{
#ifdef _WIN32
    u_long unread = 0;
    if (::ioctlsocket(handle(socket), FIONREAD, &unread) != 0)
        return 0;
#else
    int unread = 0;
    // A negative count would turn into a huge one in the cast to size_t, so it is reported as 0,
    // like a failed query.
    if (::ioctl(handle(socket), FIONREAD, &unread) != 0 || unread < 0)
        return 0;
#endif
    return static_cast<std::size_t>(unread);
}

// The system may give the same number to the next socket, so the caller must forget the descriptor
// as it closes it.
void closeSocket(Descriptor socket)
{
#ifdef _WIN32
    ::closesocket(handle(socket));
#else
    ::close(handle(socket));
#endif
}

} // namespace brevast::connection::native
