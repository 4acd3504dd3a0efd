#pragma once
// The administrator step of an install: replaces the installed application
// folder with a new one when the user may not do it alone.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell::platform {

inline constexpr std::string_view privileged_replace_failure = "Failed to move the new app into place";

// The command (argument vector, no shell) that, with administrator rights,
// moves TARGET to BACKUP and REPLACEMENT to TARGET, gives the new folder
// TARGET's owner, group and mode, then removes BACKUP; on any failure it puts
// BACKUP back at TARGET. The paths are arguments of their own: no character
// in them is ever read as command text. Exit status 0 on success.
std::vector<std::string> privileged_replace_command(const std::filesystem::path& target,
                                                    const std::filesystem::path& replacement,
                                                    const std::filesystem::path& backup);

}  // namespace qv::shell::platform
