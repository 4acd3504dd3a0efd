#pragma once
// Where an update goes: the application folder that holds the running program.

#include <filesystem>

#include "base/result/result.h"

namespace qv::shell::platform {

struct InstallLocation {
    std::filesystem::path target;      // the application folder
    std::filesystem::path executable;  // the running program, relative to `target`
};

// The folder that holds `executable`; when that folder's path contains
// "Contents/MacOS" (a macOS bundle), the bundle two levels above it.
Result<std::filesystem::path> install_target_for(const std::filesystem::path& executable);

// The same with the executable's place inside it.
Result<InstallLocation> install_location_for(const std::filesystem::path& executable);

// The same for the running program (found by this system's own means). Read
// it once, at start-up: once an update has moved the running folder aside,
// the system may name the executable's new place.
Result<InstallLocation> running_install_location();

}  // namespace qv::shell::platform
