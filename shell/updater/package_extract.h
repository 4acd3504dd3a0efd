#pragma once
// Unpacks an update package (a gzip-compressed tar of the application folder)
// into a folder, dropping the first component of every entry's path.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "base/result/result.h"

namespace qv::shell::updater {

struct ExtractedPackage {
    // The permission bits the archive gives the application folder itself,
    // when it has an entry for it.
    std::optional<std::filesystem::perms> root_permissions;
};

// Writes regular files, folders, symbolic links and hard links with the
// permission bits and modification times the archive records. Not written:
// entries with absolute paths or ".." steps, entries below a symbolic link,
// links that lead outside `root`, hard links to anything but a file already
// written here, devices, FIFOs and sockets. Owners are not restored;
// set-user-id and set-group-id bits are dropped. A broken archive or a failed
// write is an error (the caller removes `root`).
Result<ExtractedPackage> extract_package(std::span<const std::uint8_t> package, const std::filesystem::path& root);

}  // namespace qv::shell::updater
