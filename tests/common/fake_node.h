#pragma once
// The device nodes of the made-up system (fake_system.h): plain files with a node's mode and owner.

#include <cstdint>
#include <filesystem>

// The owner of the made-up device nodes: the test's own user, or, when the test runs as root,
// another one (root opens everything, which would hide the owner's rights).
std::uint32_t Fake_Node_Owner();

// Gives the plain file at Path the node's mode and owner; throws when it cannot.
void Make_Fake_Node(const std::filesystem::path& Path, unsigned Mode);
