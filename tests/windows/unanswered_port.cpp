// unanswered_port: listens on 127.0.0.1 with a backlog of one connection and fills it at once
// without ever accepting, so that the system drops every further connection attempt's SYN:
// such an attempt is neither accepted nor refused, as with a central whose packets are lost.
// Prints the port, then waits until it is ended.
#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main()
{
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 0) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("unanswered_port");
        return 1;
    }
    // The one connection the backlog holds; nobody accepts it.
    const int filler = socket(AF_INET, SOCK_STREAM, 0);
    if (filler < 0 || connect(filler, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        std::perror("unanswered_port");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    while (true)
        pause();
}
