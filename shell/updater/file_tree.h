#pragma once
// Whole folder trees examined and removed through a FileSystem.

#include <filesystem>

#include "base/result/result.h"
#include "shell/updater/file_system.h"

namespace qv::shell::updater {

// Whether this user can take every entry out of every folder of the tree at
// `path`: each folder is changeable, or the user's own and so can be made so.
Result<bool> tree_removable(FileSystem& files, const std::filesystem::path& path);

// Removes the tree at `path`, if any. Folders of this user that are read-only
// are made changeable on the way; what fails once is tried once more.
Result<void> remove_tree(FileSystem& files, const std::filesystem::path& path);

bool exists(FileSystem& files, const std::filesystem::path& path);

}  // namespace qv::shell::updater
