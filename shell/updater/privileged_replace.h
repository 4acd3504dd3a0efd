#pragma once
// The administrator step of an install: pkexec runs a fixed script that takes
// the paths as its own arguments, so no path is ever read as shell text.

#include <filesystem>
#include <string>
#include <vector>

#include "base/result/result.h"
#include "shell/updater/bundle_install.h"

namespace qv::shell::updater {

inline constexpr std::string_view privileged_replace_failure = "Failed to move the new app into place";

// pkexec /bin/sh -c SCRIPT NAME TARGET REPLACEMENT BACKUP: moves TARGET to
// BACKUP, REPLACEMENT to TARGET, then removes BACKUP; puts BACKUP back at
// TARGET when the second move fails.
std::vector<std::string> privileged_replace_command(const std::filesystem::path& target,
                                                    const std::filesystem::path& replacement,
                                                    const std::filesystem::path& backup);

// Runs the command on the main thread (the authentication prompt belongs to
// the session there) while this thread waits for its outcome.
Result<void> replace_with_administrator_rights(const std::filesystem::path& target,
                                               const std::filesystem::path& replacement,
                                               const std::filesystem::path& backup, const InstallEnvironment& env);

}  // namespace qv::shell::updater
