#pragma once
// While one lives, no file this process writes may grow past a number of bytes: a write beyond
// fails as it does on a full disk, for the superuser too, and without a file system of its own.

#include <csignal>

#include <sys/resource.h>

class TFile_Size_Limit {
public:
    explicit TFile_Size_Limit(rlim_t Bytes) {
        getrlimit(RLIMIT_FSIZE, &FOld);
        // Past the limit the system sends this signal, which would end the process; ignored, the
        // write fails instead.
        FOld_Signal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit Limit = FOld;
        Limit.rlim_cur = Bytes < FOld.rlim_max ? Bytes : FOld.rlim_max;
        setrlimit(RLIMIT_FSIZE, &Limit);
    }
    ~TFile_Size_Limit() {
        setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOld_Signal);
    }
    TFile_Size_Limit(const TFile_Size_Limit&) = delete;
    TFile_Size_Limit& operator=(const TFile_Size_Limit&) = delete;

private:
    rlimit FOld{};
    void (*FOld_Signal)(int) = SIG_DFL;
};
