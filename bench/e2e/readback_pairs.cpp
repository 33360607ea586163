// Runs pairs of simultaneous `sw40815-cli update --verify` of the same image, as two stations of a
// production bench do, against two simulated converters: one good, one that stores a wrong byte.
// Both runs take the same time to their read-back, so they reach it in the same millisecond as
// often as the clock allows. Prints how each pair ended; any false result is a fault.
//
//     bench_readback_pairs [PAIRS [CLI]]    (default 100 pairs, the sw40815-cli built beside it)

#include "scratch_folder.h"
#include "sim_converter.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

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

constexpr int Exit_Ok = 0;
constexpr int Exit_Verify_Failed = 8;
// Two blocks: the fewer blocks, the less the two runs drift apart before their read-back.
constexpr std::size_t Image_Bytes = 256;

const char* Cli_Program = SW_CLI_PROGRAM;

pid_t start_update(const std::string& Port, const std::string& Image) {
    std::vector<std::string> Args = {Cli_Program, "--port", Port, "update", Image, "--verify"};
    std::vector<char*> Argv;
    for (auto& A : Args)
        Argv.push_back(A.data());
    Argv.push_back(nullptr);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t Pid = -1;
    if (posix_spawn(&Pid, Cli_Program, &Actions, nullptr, Argv.data(), environ) != 0) Pid = -1;
    posix_spawn_file_actions_destroy(&Actions);
    return Pid;
}

int exit_status(pid_t Pid) {
    int Status = 0;
    if (Pid < 0 || waitpid(Pid, &Status, 0) != Pid || !WIFEXITED(Status)) return -1;
    return WEXITSTATUS(Status);
}

std::unique_ptr<TSimConverter> started(bool Wrong_Byte) {
    TSimOptions Options;
    if (Wrong_Byte) {
        std::string Error;
        Options.Fault_Plan.Faults.push_back(*Parse_Fault("flip@2", Error));
    }
    auto Sim = std::make_unique<TSimConverter>(Options);
    Sim->Start();
    return Sim;
}

} // namespace

int main(int argc, char** argv) {
    const int Pairs = argc > 1 ? std::atoi(argv[1]) : 100;
    if (argc > 2) Cli_Program = argv[2];
    const TScratchFolder Dir("sw40815-pairs");
    const std::string Image = (Dir / "Sim40815.sim").string();
    {
        std::ofstream Out(Image, std::ios::binary);
        for (std::size_t i = 0; i < Image_Bytes; ++i)
            Out.put(static_cast<char>(i * 13 + 7));
    }
    int Good_Ok = 0, Good_Failed = 0, Bad_Differs = 0, Bad_Matched = 0, Bad_Other = 0, Left_Files = 0;
    for (int Pair = 0; Pair < Pairs; ++Pair) {
        auto Good = started(false);
        auto Bad = started(true);
        const pid_t A = start_update(Good->Slave_Path(), Image);
        const pid_t B = start_update(Bad->Slave_Path(), Image);
        const int Good_Exit = exit_status(A);
        const int Bad_Exit = exit_status(B);
        (Good_Exit == Exit_Ok ? Good_Ok : Good_Failed)++;
        (Bad_Exit == Exit_Verify_Failed ? Bad_Differs : Bad_Exit == Exit_Ok ? Bad_Matched : Bad_Other)++;
        if (Good_Exit != Exit_Ok || Bad_Exit != Exit_Verify_Failed)
            std::printf("pair %d: good converter exit %d, converter with a wrong byte exit %d\n", Pair + 1,
                        Good_Exit, Bad_Exit);
        for (const auto& Entry : fs::directory_iterator(Dir))
            if (Entry.path().extension() == ".b79") ++Left_Files;
        Good->Stop();
        Bad->Stop();
    }
    std::printf("%d pairs of simultaneous updates with read-back of one %zu-byte image\n", Pairs, Image_Bytes);
    std::printf("  good converter:              %3d matched, %3d failed\n", Good_Ok, Good_Failed);
    std::printf("  converter with a wrong byte: %3d differed, %3d matched, %3d other failures\n", Bad_Differs,
                Bad_Matched, Bad_Other);
    std::printf("  read-back files left behind: %d\n", Left_Files);
    return Good_Failed + Bad_Matched + Bad_Other + Left_Files == 0 ? 0 : 1;
}
