#pragma once
// Whole folder trees moved, copied and removed through a FileSystem, such
// that a failure at any one step leaves the tree whole where it was.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result/result.h"
#include "shell/updater/file_system.h"

namespace qv::shell::updater {

enum class MoveOutcome : std::uint8_t { moved, permission_denied, failed };

struct MoveResult {
    MoveOutcome outcome = MoveOutcome::failed;
    std::string error;
};

// Moves the tree at `from` to `to`, which must not exist; across file
// systems as a copy followed by the removal of the original. Permission is
// denied when this user may not take the whole tree away from its place
// (its folder, or a folder inside it, that the user may neither change nor
// make changeable). Either the whole tree is at `to` afterwards, or it is
// still whole at `from` (contents, modes and times).
MoveResult move_tree(FileSystem& files, const std::filesystem::path& from, const std::filesystem::path& to);

// Copies folders, files and symbolic links with their modes and times; other
// kinds of entries are left out.
Result<void> copy_tree(FileSystem& files, const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the tree at `path`, if any. Folders of this user that are read-only
// are made changeable on the way; what fails once is tried once more.
Result<void> remove_tree(FileSystem& files, const std::filesystem::path& path);

bool exists(FileSystem& files, const std::filesystem::path& path);

}  // namespace qv::shell::updater
