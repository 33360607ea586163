#pragma once
// The running test's own scratch folder: the test's name is in the folder's, so a crashed run's
// leftover is found by it and two tests never meet in one.

#include "scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

class TTestFolder : public TScratchFolder {
public:
    explicit TTestFolder(const std::string& Prefix) : TScratchFolder(Name(Prefix)) {}

private:
    static std::string Name(const std::string& Prefix) {
        const ::testing::TestInfo* Test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string Name = Prefix;
        if (Test) Name += std::string("-") + Test->test_suite_name() + "." + Test->name();
        std::replace(Name.begin(), Name.end(), '/', '_'); // a parameterised test's "Case/0"
        return Name;
    }
};
