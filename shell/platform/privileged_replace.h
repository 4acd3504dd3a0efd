#pragma once
// The administrator step of an install: when the user may not replace the
// installed application folder alone, the project's own helper program,
// shipped in that folder, does it with administrator rights.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"

namespace qv::shell::platform {

inline constexpr std::string_view privileged_replace_failure = "Failed to move the new app into place";

// The helper's file name in the application folder.
inline constexpr std::string_view update_helper_name = "update-helper";

// Tools run by absolute path: nothing of the user's PATH decides what runs.
inline constexpr std::string_view touch_tool = "/usr/bin/touch";

struct PrivilegedInstall {
    std::filesystem::path helper;      // the helper program
    std::filesystem::path target;      // the installed folder
    std::filesystem::path package;     // the verified package file
    std::filesystem::path executable;  // the running program, relative to `target`
    std::string folder_stem;           // names the helper's folders and lock ("quorvanta")
};

// The command (argument vector, no shell) that runs the helper with
// administrator rights, the system asking for them: the helper's arguments
// are the target, the package, the executable and the stem, each an argument
// of its own.
std::vector<std::string> privileged_install_command(const PrivilegedInstall& install);

// Fails unless only the administrator can change `helper`: a regular file
// owned by the administrator, not writable by group or others, in folders of
// the administrator's that no one else may change (a sticky folder's other
// users may not move its entries). Its path without links, to run it by.
Result<std::filesystem::path> trusted_helper_path(const std::filesystem::path& helper);

}  // namespace qv::shell::platform
