// brevast-bench-pingpong: the floor of the device list download. A plain C++ request and
// answer on loopback, blocking sockets and no event loop, with the download's sizes: a
// 1-byte request (the prompt for the next record) and a 42-byte answer (one record).
//
//   brevast-bench-pingpong serve [--answer BYTES]
//       listens on 127.0.0.1, prints its port, and answers every request byte with BYTES
//       bytes, one connection after the other, until killed.
//   brevast-bench-pingpong client --port N [--round-trips N] [--answer BYTES]
//       connects, runs the round trips and prints the nanoseconds they took.
#include <arpa/inet.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what)
{
    std::perror(what);
    std::exit(1);
}

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

void noDelay(int fd)
{
    // Both sides of the download's sockets send small frames at once; so does the floor.
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

bool readAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t got = read(fd, data, size);
        if (got <= 0)
            return false;
        data += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        if (put <= 0)
            return false;
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

int serve(std::size_t answerSize)
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        fail("socket");
    const int on = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address = loopback(0);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0)
        fail("bind");
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::printf("%u\n", unsigned(ntohs(address.sin_port)));
    std::fflush(stdout);

    const std::vector<char> answer(answerSize, '\x46');
    for (;;) {
        const int fd = accept(listener, nullptr, nullptr);
        if (fd < 0)
            continue;
        noDelay(fd);
        char request = 0;
        while (readAll(fd, &request, 1) && writeAll(fd, answer.data(), answer.size())) {
        }
        close(fd);
    }
}

int client(std::uint16_t port, long roundTrips, std::size_t answerSize)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        fail("socket");
    const sockaddr_in address = loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail("connect");
    noDelay(fd);

    std::vector<char> answer(answerSize);
    const char request = 0;
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < roundTrips; ++i) {
        if (!writeAll(fd, &request, 1) || !readAll(fd, answer.data(), answer.size()))
            fail("round trip");
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    close(fd);
    std::printf("%lld\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()));
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    std::vector<std::string_view> args(argv + 1, argv + argc);
    long port = 0;
    long roundTrips = 10000;
    long answerSize = 42;
    for (std::size_t i = 1; i + 1 < args.size(); i += 2) {
        const long value = std::strtol(args[i + 1].data(), nullptr, 10);
        if (args[i] == "--port")
            port = value;
        else if (args[i] == "--round-trips")
            roundTrips = value;
        else if (args[i] == "--answer")
            answerSize = value;
    }
    if (!args.empty() && args[0] == "serve" && answerSize > 0)
        return serve(static_cast<std::size_t>(answerSize));
    if (!args.empty() && args[0] == "client" && port > 0 && port < 65536 && answerSize > 0)
        return client(static_cast<std::uint16_t>(port), roundTrips,
                      static_cast<std::size_t>(answerSize));
    std::fprintf(stderr, "usage: brevast-bench-pingpong serve [--answer BYTES] | client --port "
                         "N [--round-trips N] [--answer BYTES]\n");
    return 2;
}
