#pragma once
// Where an update goes: the application folder that holds the running program.

#include <filesystem>

#include "base/result/result.h"

namespace qv::shell::platform {

// The folder that holds `executable`; when that folder's path contains
// "Contents/MacOS" (a macOS bundle), the bundle two levels above it.
Result<std::filesystem::path> install_target_for(const std::filesystem::path& executable);

// The same for the running program (found by this system's own means). Read
// it once, at start-up: once an update has moved the running folder aside,
// the system may name the executable's new place.
Result<std::filesystem::path> running_install_target();

}  // namespace qv::shell::platform
