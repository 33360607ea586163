#pragma once
// A folder of the running test's own, made empty when the test starts and removed when it ends;
// the process and the test name it, so suites run side by side never share one and a crashed
// run's leftover is found by its name.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

class TTestFolder : public std::filesystem::path {
public:
    explicit TTestFolder(const std::string& Prefix)
        : std::filesystem::path(std::filesystem::temp_directory_path() / Name(Prefix)) {
        std::filesystem::remove_all(*this);
        std::filesystem::create_directories(*this);
    }
    ~TTestFolder() {
        std::error_code Ec;
        std::filesystem::remove_all(*this, Ec);
    }
    TTestFolder(const TTestFolder&) = delete;
    TTestFolder& operator=(const TTestFolder&) = delete;

private:
    static std::string Name(const std::string& Prefix) {
        const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string Name = Prefix + "-" + std::to_string(::getpid());
        if (Test) Name += std::string("-") + Test->test_suite_name() + "." + Test->name();
        std::replace(Name.begin(), Name.end(), '/', '_'); // a parameterised test's "Case/0"
        return Name;
    }
};
