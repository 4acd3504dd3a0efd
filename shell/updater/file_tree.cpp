/*
 * Walks and removes folder trees entirely through FileSystem calls, so each step can be made to
 * fail in tests. tree_removable checks permissions without changing anything. remove_tree deletes
 * children before their folder, because remove() takes only empty folders, and makes the whole
 * attempt twice.
 */
#include "shell/updater/file_tree.h"

#include <cerrno>
#include <vector>

namespace qv::shell::updater {

namespace fs = std::filesystem;

// Entries that are not folders count as removable, since removing them needs only their parent to
// be changeable. The walk stops at the first false or error.
Result<bool> tree_removable(FileSystem& files, const fs::path& path) {
    FileStatus status;
    if (FileResult found = files.status(path, status); !found) return failure(path, found);
    if (status.kind != FileKind::folder) return true;
    if (!files.may_change(path) && status.owner != files.user()) return false;
    std::vector<std::string> names;
    if (FileResult listed = files.list(path, names); !listed) return failure(path, listed);
    for (const auto& name : names) {
        auto removable = tree_removable(files, path / name);
        if (!removable || !*removable) return removable;
    }
    return true;
}

namespace {

// A path that is already gone counts as removed. A folder this process cannot change gets 0700
// added to its mode before it is listed.
Result<void> remove_once(FileSystem& files, const fs::path& path) {
    FileStatus status;
    if (FileResult found = files.status(path, status); !found) {
        if (found.error == ENOENT) return {};
        return failure(path, found);
    }
    if (status.kind == FileKind::folder) {
        if (!files.may_change(path)) {
            if (FileResult opened = files.set_mode(path, status.mode | 0700); !opened) return failure(path, opened);
        }
        std::vector<std::string> names;
        if (FileResult listed = files.list(path, names); !listed) return failure(path, listed);
        for (const auto& name : names) {
            if (auto removed = remove_once(files, path / name); !removed) return removed;
        }
    }
    if (FileResult removed = files.remove(path); !removed) return failure(path, removed);
    return {};
}

}  // namespace

Result<void> remove_tree(FileSystem& files, const fs::path& path) {
    // The second attempt starts again from the top, and entries the first attempt removed are
    // skipped as absent. The first attempt's error is dropped.
    if (remove_once(files, path)) return {};
    return remove_once(files, path);
}

// Any failure of status() gives false, not only ENOENT.
bool exists(FileSystem& files, const fs::path& path) {
    FileStatus status;
    return static_cast<bool>(files.status(path, status));
}

}  // namespace qv::shell::updater
