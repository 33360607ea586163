/*
 * Provides the server's socket calls on POSIX sockets, mapping every failure to -1. Sockets are
 * opened close-on-exec, so programs this process starts do not inherit them.
 */
#include "local_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace local_socket {

std::intptr_t Listen(unsigned short& Port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at zero, so bind takes one the system picks, and getsockname then reads
    // back which port that was.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // If any step fails, the socket is closed so that it does not leak.
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(s);
        return -1;
    }
    Port = ntohs(address.sin_port);
    return s;
}

bool Readable(std::intptr_t Socket, int Wait_Ms) {
    pollfd p{static_cast<int>(Socket), POLLIN, 0};
    // poll also reports a hang-up or an error as ready. The following recv then returns 0 or less,
    // which ends the caller's loop.
    return poll(&p, 1, Wait_Ms) > 0;
}

std::intptr_t Accept(std::intptr_t Listener) {
    const int s = accept4(static_cast<int>(Listener), nullptr, nullptr, SOCK_CLOEXEC);
    return s < 0 ? -1 : s;
}

long Receive(std::intptr_t Socket, char* Buffer, std::size_t Size) {
    return static_cast<long>(recv(static_cast<int>(Socket), Buffer, Size, 0));
}

bool Send_All(std::intptr_t Socket, const std::string& Data) {
    std::size_t done = 0;
    while (done < Data.size()) {
        // No SIGPIPE from a client that has already gone.
        const ssize_t n =
            send(static_cast<int>(Socket), Data.data() + done, Data.size() - done, MSG_NOSIGNAL);
        // A short send loops for the rest of the data, while an error ends the call.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Close(std::intptr_t Socket) {
    close(static_cast<int>(Socket));
}

} // namespace local_socket
