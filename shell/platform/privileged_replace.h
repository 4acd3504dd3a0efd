#pragma once
// The administrator step of an install: replaces the installed application
// folder with a new one when the user may not do it alone.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell::platform {

inline constexpr std::string_view privileged_replace_failure = "Failed to move the new app into place";

struct PrivilegedReplace {
    std::string name;                  // what the step calls itself in the process list
    std::filesystem::path target;      // the installed folder
    std::filesystem::path replacement; // the new tree, anywhere
    // Folders the step makes beside `target`, named these prefixes and
    // random characters: the new tree's copy, and the old tree after the
    // switch.
    std::string staging_prefix;
    std::string old_app_prefix;
};

// The command (argument vector, no shell) that, with administrator rights,
// copies the replacement into a folder beside the target (so the switch is
// two renames on one file system, never a copy), gives it the target's owner
// and group throughout, moves the target aside beside itself and the copy
// into its place, gives it the target's mode, then removes the old tree. On
// any failure the old tree is put back at the target and the copy removed;
// what an interrupted run left beside the target is cleared (or, the target
// being gone, put back) at the next run. The paths are arguments of their
// own: no character in them is ever read as command text. Exit status 0 on
// success.
std::vector<std::string> privileged_replace_command(const PrivilegedReplace& replace);

}  // namespace qv::shell::platform
