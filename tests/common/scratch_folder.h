#pragma once
// A folder of this process's own below the system's temporary folder, made empty when the object
// is made and removed with it, so runs side by side never share one.

#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

class TScratchFolder : public std::filesystem::path {
public:
    explicit TScratchFolder(const std::string& Name)
        : std::filesystem::path(std::filesystem::temp_directory_path() /
                                (Name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(*this);
        std::filesystem::create_directories(*this);
    }
    ~TScratchFolder() {
        std::error_code Ec;
        std::filesystem::remove_all(*this, Ec);
    }
    TScratchFolder(const TScratchFolder&) = delete;
    TScratchFolder& operator=(const TScratchFolder&) = delete;
};
