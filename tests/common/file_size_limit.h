#pragma once
// While one lives, no file this process writes may grow past a number of bytes: a write beyond
// fails as it does on a full disk, for the superuser too, and without a file system of its own.
// Not every platform has such a limit: a test asks Missing(TTest_Need::File_Size_Limit) first.

#include <cstdint>

class TFile_Size_Limit {
public:
    explicit TFile_Size_Limit(std::uint64_t Bytes);
    ~TFile_Size_Limit();
    TFile_Size_Limit(const TFile_Size_Limit&) = delete;
    TFile_Size_Limit& operator=(const TFile_Size_Limit&) = delete;

private:
    std::uint64_t FOld_Current = 0;
    std::uint64_t FOld_Maximum = 0;
    void (*FOld_Signal)(int) = nullptr;
};
