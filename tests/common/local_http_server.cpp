#include "local_http_server.h"

TLocal_Http_Server::TLocal_Http_Server(TReply Reply) : FReply(std::move(Reply)) {
    FListener = local_socket::Listen(FPort);
    if (Listening()) FThread = std::thread([this] { run(); });
}

std::vector<std::string> TLocal_Http_Server::Requests() const {
    const std::lock_guard<std::mutex> lock(FLock);
    return FRequests;
}

void TLocal_Http_Server::Stop() {
    FStop = true;
    if (FThread.joinable()) FThread.join();
    if (Listening()) local_socket::Close(FListener);
    FListener = Invalid;
}

// Short waits, so that Stop is seen soon.
bool TLocal_Http_Server::wait_readable(TSocket Socket) {
    while (!FStop.load())
        if (local_socket::Readable(Socket, 20)) return true;
    return false;
}

void TLocal_Http_Server::run() {
    while (wait_readable(FListener)) {
        const TSocket client = local_socket::Accept(FListener);
        if (client == Invalid) continue;
        serve(client);
        local_socket::Close(client);
    }
}

void TLocal_Http_Server::serve(TSocket Client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (!wait_readable(Client)) return;
        const long n = local_socket::Receive(Client, buffer, sizeof(buffer));
        if (n <= 0) return;
        head.append(buffer, static_cast<std::size_t>(n));
    }
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FRequests.push_back(head.substr(0, head.find("\r\n\r\n") + 4));
    }
    if (FReply.Silent) {
        // Holds the connection until the asker gives up (the connection ends) or the test stops.
        while (wait_readable(Client))
            if (local_socket::Receive(Client, buffer, sizeof(buffer)) <= 0) return;
        return;
    }
    // A client that stops reading a long answer ends the connection; the rest is then not sent.
    local_socket::Send_All(
        Client, "HTTP/1.0 " + FReply.Status + "\r\nContent-Type: text/html\r\n" + FReply.Headers +
                    "Content-Length: " + std::to_string(FReply.Body.size()) + "\r\n\r\n" + FReply.Body);
}
