/*
 * Provides the same socket calls on Winsock. Winsock is started the first time Listen runs, and a
 * socket or error is mapped to the server's -1 convention.
 */
#include "local_http_server.h"

#include <winsock2.h>

namespace local_socket {

std::intptr_t Listen(unsigned short& Port) {
    // The function-local static runs WSAStartup only once, even across threads. If that start
    // fails, this Listen and every later one return -1.
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started) return -1;
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Winsock's getsockname takes an int length, where POSIX takes a socklen_t.
    int length = sizeof(address);
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || listen(s, 8) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        closesocket(s);
        return -1;
    }
    Port = ntohs(address.sin_port);
    return static_cast<std::intptr_t>(s);
}

bool Readable(std::intptr_t Socket, int Wait_Ms) {
    // POLLRDNORM is WSAPoll's flag for data that is ready to read.
    WSAPOLLFD p{static_cast<SOCKET>(Socket), POLLRDNORM, 0};
    return WSAPoll(&p, 1, Wait_Ms) > 0;
}

std::intptr_t Accept(std::intptr_t Listener) {
    const SOCKET s = accept(static_cast<SOCKET>(Listener), nullptr, nullptr);
    // INVALID_SOCKET is turned into -1 to match the server's Invalid constant.
    return s == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(s);
}

long Receive(std::intptr_t Socket, char* Buffer, std::size_t Size) {
    // On failure recv returns SOCKET_ERROR, which is negative, as Receive promises.
    return recv(static_cast<SOCKET>(Socket), Buffer, static_cast<int>(Size), 0);
}

bool Send_All(std::intptr_t Socket, const std::string& Data) {
    std::size_t done = 0;
    while (done < Data.size()) {
        const int n =
            send(static_cast<SOCKET>(Socket), Data.data() + done, static_cast<int>(Data.size() - done), 0);
        // No MSG_NOSIGNAL flag is needed here, because Windows raises no SIGPIPE when the client
        // has gone.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void Close(std::intptr_t Socket) {
    closesocket(static_cast<SOCKET>(Socket));
}

} // namespace local_socket
