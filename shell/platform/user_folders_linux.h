#pragma once
// How this system finds the user's folders (user_folders.h): the XDG download
// folder, and the system's temporary folder. The environment is passed in so
// that tests need not touch the process's own.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace qv::shell::platform {

struct Environment {
    // The value of an environment variable; none when unset.
    std::function<std::optional<std::string>(std::string_view name)> variable;
    // The home folder of the user database (getpwuid); none when unknown.
    std::function<std::optional<std::string>()> passwd_home;
};

Environment process_environment();

// $HOME, else the user database's home; none when neither names a folder.
std::optional<std::filesystem::path> home_dir(const Environment& env);

// XDG_DOWNLOAD_DIR of user-dirs.dirs ($XDG_CONFIG_HOME, else ~/.config);
// the home's "Downloads" when none is set; an error when no home is found.
Result<std::filesystem::path> user_download_dir(const Environment& env);

// $TMPDIR when it names an absolute path, else "/tmp".
std::filesystem::path system_temp_dir(const Environment& env);

}  // namespace qv::shell::platform
