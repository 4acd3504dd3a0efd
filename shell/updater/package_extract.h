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

// What one extraction may write; an archive past either bound fails.
struct ExtractionLimits {
    std::uint64_t max_bytes = 1ull << 30;  // of file contents, all files together
    std::uint64_t max_entries = 100'000;   // entries read, written or not
    // Of an entry's path inside the application folder, and of a link's
    // target: folders deep, and bytes long. Far below the system's limits, so
    // that the tree can be moved, removed and unpacked beside itself again.
    std::size_t max_depth = 64;
    std::size_t max_path_bytes = 1024;
};

// Writes regular files, folders, symbolic links and hard links with the
// permission bits and modification times the archive records. Not written:
// entries with absolute paths or ".." steps, entries below a symbolic link,
// links that lead outside `root`, hard links to anything but a file already
// written here, devices, FIFOs and sockets. Owners are not restored;
// set-user-id and set-group-id bits are dropped. Sparse files are refused:
// their holes would be filled on the way. A broken archive, a failed write
// (a full disk among them) and an archive past `limits` are errors (the
// caller removes `root`), and so is an entry or a link target past the
// depth or length bounds.
Result<ExtractedPackage> extract_package(std::span<const std::uint8_t> package, const std::filesystem::path& root,
                                         const ExtractionLimits& limits = {});

}  // namespace qv::shell::updater
