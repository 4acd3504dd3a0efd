#pragma once
// The file operations of an install, behind an interface so that tests can
// make one step fail at the worst moment.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace qv::shell::updater {

enum class MoveOutcome : std::uint8_t { moved, permission_denied, failed };

struct MoveResult {
    MoveOutcome outcome = MoveOutcome::failed;
    std::string error;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // A fresh, empty folder in the temporary folder, named `prefix` and random
    // characters.
    virtual Result<std::filesystem::path> make_temp_dir(std::string_view prefix) = 0;
    // Moves a file or folder; `to` must not exist. Either the whole tree is at
    // `to` afterwards, or it is still whole at `from`.
    virtual MoveResult move(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    virtual Result<void> remove_all(const std::filesystem::path& path) = 0;
    virtual bool exists(const std::filesystem::path& path) = 0;
};

// The real file system. Temporary folders go into `temp_root`, or the
// system's temporary folder when it is empty.
std::unique_ptr<FileSystem> make_system_file_system(std::filesystem::path temp_root = {});

}  // namespace qv::shell::updater
