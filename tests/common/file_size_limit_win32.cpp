#include "file_size_limit.h"

// Windows has no such limit (test_platform_win32.cpp says so); the object changes nothing.
TFile_Size_Limit::TFile_Size_Limit(std::uint64_t) {}

TFile_Size_Limit::~TFile_Size_Limit() = default;
