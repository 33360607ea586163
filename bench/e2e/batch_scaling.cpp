// Runs `sw40815-cli batch --update IMAGE --verify` on 1, 2, 4 and 8 simulated converters at once,
// each paced like a 115,200 baud line, and prints the wall time of N converters against one (the
// goal on a 2-core machine: at most 1.10 for 4 and 1.20 for 8, the work being bound by the line,
// not the processor) and the tool's processor time per converter.
//
//     bench_batch_scaling [KIB [CLI]]    (default a whole 128 KiB image, the sw40815-cli built beside it)

#include "scratch_folder.h"
#include "sim_converter.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

const char* Cli_Program = SW_CLI_PROGRAM;

struct TRun {
    int Exit = -1;
    double Wall_s = 0;
    double Cpu_s = 0; // the tool's user and system time
};

TRun run_batch(const fs::path& Dir, const std::string& Image, int Converters) {
    std::vector<std::unique_ptr<TSimConverter>> Sims;
    std::vector<std::string> Args = {Cli_Program, "--ports-dir", (Dir / "PORTS").string(), "batch"};
    for (int I = 1; I <= Converters; ++I) {
        TSimOptions Options;
        Options.Pace = true;
        Options.Link = (Dir / "PORTS" / ("COM" + std::to_string(I))).string();
        Sims.push_back(std::make_unique<TSimConverter>(Options));
        Sims.back()->Start();
        Args.push_back("--port");
        Args.push_back("COM" + std::to_string(I));
    }
    for (const std::string& A :
         std::vector<std::string>{"--update", Image, "--verify", "--report", (Dir / "run.json").string()})
        Args.push_back(A);
    std::vector<char*> Argv;
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    TRun Run;
    const auto T0 = std::chrono::steady_clock::now();
    pid_t Pid = -1;
    if (posix_spawn(&Pid, Cli_Program, &Actions, nullptr, Argv.data(), environ) == 0) {
        int Status = 0;
        rusage Usage{};
        if (wait4(Pid, &Status, 0, &Usage) == Pid && WIFEXITED(Status)) Run.Exit = WEXITSTATUS(Status);
        Run.Cpu_s = static_cast<double>(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                    static_cast<double>(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
    }
    Run.Wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
    posix_spawn_file_actions_destroy(&Actions);
    for (auto& Sim : Sims)
        Sim->Stop();
    return Run;
}

} // namespace

int main(int argc, char** argv) {
    const int Kib = argc > 1 ? std::atoi(argv[1]) : 128;
    if (argc > 2) Cli_Program = argv[2];
    const TScratchFolder Dir("sw40815-batch-bench");
    fs::create_directories(Dir / "PORTS");
    const std::string Image = (Dir / "Sim40815.sim").string();
    {
        std::ofstream Out(Image, std::ios::binary);
        for (std::size_t I = 0; I < static_cast<std::size_t>(Kib) * 1024; ++I)
            Out.put(static_cast<char>(I * 131 + I / 251));
    }
    std::printf("batch update with verification of a %d KiB image, converters paced at 115,200 baud\n", Kib);
    std::printf("  converters   wall      vs one   goal    tool cpu   cpu per converter   exit\n");
    double One = 0;
    bool Good = true;
    for (const int N : {1, 2, 4, 8}) {
        const TRun Run = run_batch(Dir, Image, N);
        if (N == 1) One = Run.Wall_s;
        const char* Goal = N == 4 ? "1.10" : N == 8 ? "1.20" : "  - ";
        std::printf("  %10d %7.1f s   %5.2fx   %s  %7.2f s   %9.3f s          %d\n", N, Run.Wall_s,
                    Run.Wall_s / One, Goal, Run.Cpu_s, Run.Cpu_s / N, Run.Exit);
        std::fflush(stdout);
        Good = Good && Run.Exit == 0;
    }
    return Good ? 0 : 1;
}
