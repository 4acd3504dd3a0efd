#pragma once
// The user's folders that the shell's path resolver hands out. One
// implementation per platform (user_folders_<system>.cpp).

#include <filesystem>

#include "base/result/result.h"

namespace qv::shell::platform {

// The folder where the user's downloads go; an error when the user has no
// home folder.
Result<std::filesystem::path> user_download_folder();

// The system's folder for temporary files.
std::filesystem::path system_temp_folder();

}  // namespace qv::shell::platform
