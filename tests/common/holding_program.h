#pragma once
// Another program that holds a file open, as a terminal program holds a port: "sleep", reading
// from the file, until the object goes. Not every platform starts one: a test asks
// Missing(TTest_Need::Posix_Processes) first.

#include <string>

class THolding_Program {
public:
    explicit THolding_Program(const std::string& Path);
    ~THolding_Program();
    THolding_Program(const THolding_Program&) = delete;
    THolding_Program& operator=(const THolding_Program&) = delete;

    // The program's process id; 0 when it could not be started.
    long Pid() const { return FPid; }

private:
    long FPid = 0;
};
