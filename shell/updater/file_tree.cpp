#include "shell/updater/file_tree.h"

#include <cerrno>
#include <vector>

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

Error failure(const fs::path& path, FileResult result) { return fail(describe(path, result)); }

// Whether this user can take every entry out of every folder of the tree:
// each folder is changeable, or the user's own and so can be made so.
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

// Makes `original` whole again from its `copy`: what is missing is copied
// back, and every folder gets its mode and times back.
Result<void> restore_tree(FileSystem& files, const fs::path& copy, const fs::path& original) {
    FileStatus copied;
    if (FileResult found = files.status(copy, copied); !found) return failure(copy, found);
    FileStatus present;
    const FileResult at_original = files.status(original, present);
    if (!at_original) {
        if (at_original.error != ENOENT) return failure(original, at_original);
        return copy_tree(files, copy, original);
    }
    if (copied.kind != FileKind::folder || present.kind != FileKind::folder) return {};
    std::vector<std::string> names;
    if (FileResult listed = files.list(copy, names); !listed) return failure(copy, listed);
    for (const auto& name : names) {
        if (auto restored = restore_tree(files, copy / name, original / name); !restored) return restored;
    }
    if (FileResult moded = files.set_mode(original, copied.mode); !moded) return failure(original, moded);
    if (FileResult timed = files.set_times(original, copied); !timed) return failure(original, timed);
    return {};
}

// A move across file systems: copy, then remove the original; when the
// original cannot be removed whole, it is made whole again and the copy goes.
MoveResult copy_and_remove(FileSystem& files, const fs::path& from, const fs::path& to) {
    if (auto copied = copy_tree(files, from, to); !copied) {
        (void)remove_tree(files, to);
        return {MoveOutcome::failed, copied.error()};
    }
    if (auto removed = remove_tree(files, from); !removed) {
        if (auto restored = restore_tree(files, to, from); !restored) {
            // Neither place holds the whole tree but the copy: keep it.
            return {MoveOutcome::failed, removed.error() + "; the whole tree is kept at " + to.string() +
                                             " (" + restored.error() + ")"};
        }
        (void)remove_tree(files, to);
        return {MoveOutcome::failed, removed.error()};
    }
    return {MoveOutcome::moved, {}};
}

}  // namespace

MoveResult move_tree(FileSystem& files, const fs::path& from, const fs::path& to) {
    if (!files.may_change(from.parent_path()))
        return {MoveOutcome::permission_denied, from.parent_path().string() + ": permission denied"};
    auto removable = tree_removable(files, from);
    if (!removable) return {MoveOutcome::failed, removable.error()};
    if (!*removable) return {MoveOutcome::permission_denied, from.string() + ": a folder in it may not be changed"};

    const FileResult renamed = files.rename(from, to);
    if (renamed) return {MoveOutcome::moved, {}};
    if (renamed.error == EXDEV) return copy_and_remove(files, from, to);
    if (is_permission_error(renamed.error)) return {MoveOutcome::permission_denied, describe(from, renamed)};
    return {MoveOutcome::failed, describe(from, renamed)};
}

Result<void> copy_tree(FileSystem& files, const fs::path& from, const fs::path& to) {
    FileStatus status;
    if (FileResult found = files.status(from, status); !found) return failure(from, found);
    switch (status.kind) {
    case FileKind::symlink:
        if (FileResult made = files.copy_link(from, to); !made) return failure(to, made);
        break;
    case FileKind::file:
        if (FileResult made = files.copy_file(from, to); !made) return failure(to, made);
        break;
    case FileKind::folder: {
        if (FileResult made = files.make_folder(to); !made) return failure(to, made);
        std::vector<std::string> names;
        if (FileResult listed = files.list(from, names); !listed) return failure(from, listed);
        for (const auto& name : names) {
            if (auto copied = copy_tree(files, from / name, to / name); !copied) return copied;
        }
        break;
    }
    case FileKind::other:
        return {};
    }
    // Modes last: a read-only folder is filled first.
    if (status.kind != FileKind::symlink) {
        if (FileResult moded = files.set_mode(to, status.mode); !moded) return failure(to, moded);
    }
    if (FileResult timed = files.set_times(to, status); !timed) return failure(to, timed);
    return {};
}

Result<void> remove_tree(FileSystem& files, const fs::path& path) {
    if (remove_once(files, path)) return {};
    return remove_once(files, path);
}

bool exists(FileSystem& files, const fs::path& path) {
    FileStatus status;
    return static_cast<bool>(files.status(path, status));
}

}  // namespace qv::shell::updater
