/*
 * Finds the running program's install location from the kernel's /proc/self/exe link, which names
 * the executable's current path.
 */
#include "shell/platform/install_target.h"

namespace qv::shell::platform {

Result<InstallLocation> running_install_location() {
    std::error_code ec;
    const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("could not find the running executable: " + ec.message());
    return install_location_for(executable);
}

}  // namespace qv::shell::platform
