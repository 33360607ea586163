#pragma once
// A tiny HTTP server on 127.0.0.1 for tests of the HTTP request: a thread with a listening socket
// that records each request's head and answers every request the same way, or holds the
// connection without a word until it is stopped.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TLocal_Http_Server {
public:
    struct TReply {
        bool Silent = false;
        std::string Status = "200 OK"; // the status line after "HTTP/1.0 "
        std::string Headers;           // further header lines, each ending in "\r\n"
        std::string Body;
    };

    explicit TLocal_Http_Server(TReply Reply);
    ~TLocal_Http_Server() { Stop(); }
    TLocal_Http_Server(const TLocal_Http_Server&) = delete;
    TLocal_Http_Server& operator=(const TLocal_Http_Server&) = delete;

    bool Listening() const { return FListener != Invalid; }
    std::string Base_Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }
    // Each request's head, up to and with the blank line.
    std::vector<std::string> Requests() const;
    // Closes every connection and the listening socket.
    void Stop();

private:
    using TSocket = std::intptr_t;
    static constexpr TSocket Invalid = -1;

    void run();
    void serve(TSocket Client);
    bool wait_readable(TSocket Socket);

    const TReply FReply;
    TSocket FListener = Invalid;
    unsigned short FPort = 0;
    std::atomic<bool> FStop{false};
    mutable std::mutex FLock;
    std::vector<std::string> FRequests;
    std::thread FThread;
};

// The few socket calls the server needs, one file per platform (POSIX sockets, Winsock).
namespace local_socket {
std::intptr_t Listen(unsigned short& Port); // on 127.0.0.1, a port the system picks; -1 on failure
bool Readable(std::intptr_t Socket, int Wait_Ms);
std::intptr_t Accept(std::intptr_t Listener);
long Receive(std::intptr_t Socket, char* Buffer, std::size_t Size); // 0 at the end, < 0 on failure
bool Send_All(std::intptr_t Socket, const std::string& Data);
void Close(std::intptr_t Socket);
} // namespace local_socket
