#pragma once
// What a program costs while it idles: its processor time and the wake-ups of its threads.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

// Processor time of the whole program so far, in seconds.
inline double Process_Cpu_Seconds() {
    rusage U{};
    getrusage(RUSAGE_SELF, &U);
    return static_cast<double>(U.ru_utime.tv_sec + U.ru_stime.tv_sec) +
           static_cast<double>(U.ru_utime.tv_usec + U.ru_stime.tv_usec) / 1e6;
}

// Context switches of the program's threads so far, the calling one left out when asked: each is
// one wake-up.
inline long Thread_Switches(bool Without_Calling_Thread) {
    const std::string Self = std::to_string(::gettid());
    long Total = 0;
    for (const auto& Task : std::filesystem::directory_iterator("/proc/self/task")) {
        if (Without_Calling_Thread && Task.path().filename() == Self) continue;
        std::ifstream Status(Task.path() / "status");
        for (std::string Line; std::getline(Status, Line);)
            if (Line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                Line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                Total += std::atol(Line.substr(Line.find(':') + 1).c_str());
    }
    return Total;
}
