/*
 * Gives the made-up device nodes their mode and, when the test runs as root, a different owner.
 */
#include "fake_node.h"

#include <stdexcept>

#include <sys/stat.h>
#include <unistd.h>

std::uint32_t Fake_Node_Owner() {
    return ::getuid() == 0 ? 4000 : ::getuid();
}

void Make_Fake_Node(const std::filesystem::path& Path, unsigned Mode) {
    ::chmod(Path.c_str(), static_cast<mode_t>(Mode));
    // A test that is not root already owns the file it wrote, so only root has an owner to change.
    if (::getuid() == 0 && ::chown(Path.c_str(), Fake_Node_Owner(), static_cast<gid_t>(-1)) != 0)
        throw std::runtime_error("cannot give the made-up node to its owner");
}
