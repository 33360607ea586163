#pragma once
// The far end of a line in tests: what came on a descriptor, never more than asked for, waiting
// at most a generous bound, so a slow machine gives the whole answer and a silent line a short one.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <string>

#include <poll.h>
#include <unistd.h>

inline std::string Receive_From(int Fd, std::size_t Count,
                                std::chrono::milliseconds Patience = std::chrono::seconds(10)) {
    std::string Got;
    const auto Deadline = std::chrono::steady_clock::now() + Patience;
    while (Got.size() < Count) {
        const auto Left =
            std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
        if (Left.count() <= 0) break;
        pollfd Ready{Fd, POLLIN, 0};
        const int Polled = ::poll(&Ready, 1, static_cast<int>(Left.count()) + 1);
        if (Polled < 0 && errno == EINTR) continue;
        if (Polled <= 0) break;
        char Buffer[512];
        const ssize_t N = ::read(Fd, Buffer, std::min(sizeof Buffer, Count - Got.size()));
        if (N <= 0) break;
        Got.append(Buffer, static_cast<std::size_t>(N));
    }
    return Got;
}
