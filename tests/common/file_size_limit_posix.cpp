#include "file_size_limit.h"

#include <csignal>

#include <sys/resource.h>

TFile_Size_Limit::TFile_Size_Limit(std::uint64_t Bytes) {
    rlimit Old{};
    getrlimit(RLIMIT_FSIZE, &Old);
    FOld_Current = Old.rlim_cur;
    FOld_Maximum = Old.rlim_max;
    // Past the limit the system sends this signal, which would end the process; ignored, the
    // write fails instead.
    FOld_Signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit Limit = Old;
    Limit.rlim_cur = Bytes < Old.rlim_max ? static_cast<rlim_t>(Bytes) : Old.rlim_max;
    setrlimit(RLIMIT_FSIZE, &Limit);
}

TFile_Size_Limit::~TFile_Size_Limit() {
    const rlimit Old{static_cast<rlim_t>(FOld_Current), static_cast<rlim_t>(FOld_Maximum)};
    setrlimit(RLIMIT_FSIZE, &Old);
    std::signal(SIGXFSZ, FOld_Signal);
}
