#include "fake_node.h"

// The made-up system is Linux's (test_platform_win32.cpp says so): its files are made, so that the
// tests build, but Windows keeps no mode or owner for them.
std::uint32_t Fake_Node_Owner() {
    return 4000;
}

void Make_Fake_Node(const std::filesystem::path&, unsigned) {}
