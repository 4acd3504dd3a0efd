#pragma once
// The file operations of an install, one system call each, behind an
// interface: the install and the removals built on them (file_tree.h) are
// tested with any one of them failing or never happening.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"

namespace qv::shell::updater {

enum class FileKind : std::uint8_t { folder, file, symlink, other };

struct FileStatus {
    FileKind kind = FileKind::other;
    mode_t mode = 0;  // the permission bits (07777)
    uid_t owner = 0;
    gid_t group = 0;
};

// The outcome of one operation: 0, or the errno it failed with.
struct [[nodiscard]] FileResult {
    int error = 0;
    explicit operator bool() const { return error == 0; }
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Where this user's temporary folders go.
    virtual Result<std::filesystem::path> temp_folder() = 0;
    // A fresh folder, private to this user, in `parent`, named `prefix` and
    // random characters.
    virtual Result<std::filesystem::path> make_unique_folder(const std::filesystem::path& parent,
                                                             std::string_view prefix) = 0;
    // Of the entry itself; a symbolic link is not followed.
    virtual FileResult status(const std::filesystem::path& path, FileStatus& status) = 0;
    virtual FileResult list(const std::filesystem::path& folder, std::vector<std::string>& names) = 0;
    // rename(2): EXDEV when `to` is on another file system; `to` must not exist.
    virtual FileResult rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Swaps two entries of one file system in one step; EINVAL (or ENOSYS)
    // where the file system or the kernel cannot.
    virtual FileResult exchange(const std::filesystem::path& first, const std::filesystem::path& second) = 0;
    virtual FileResult set_mode(const std::filesystem::path& path, mode_t mode) = 0;
    // lchown(2): of the entry itself, a symbolic link not followed.
    virtual FileResult set_owner(const std::filesystem::path& path, uid_t owner, gid_t group) = 0;
    // Writes what the file system holding `path` has in memory to its disk.
    virtual FileResult sync(const std::filesystem::path& path) = 0;
    // A file, a link or an empty folder.
    virtual FileResult remove(const std::filesystem::path& path) = 0;
    // Removes the tree at `path` (nothing there is no failure) through
    // folders opened one by one without following a symbolic link, so that
    // one put in the tree's place meanwhile leads nowhere: for the
    // administrator's step, in folders its user may change.
    virtual FileResult remove_tree_in_place(const std::filesystem::path& path) = 0;
    // Whether this process may add and remove entries of `folder`.
    virtual bool may_change(const std::filesystem::path& folder) = 0;
    virtual uid_t user() = 0;
};

// The real file system. Temporary folders go into `temp_root`, or the
// system's temporary folder when it is empty.
std::unique_ptr<FileSystem> make_system_file_system(std::filesystem::path temp_root = {});

// "path: text of the error".
std::string describe(const std::filesystem::path& path, FileResult result);
// The same as a failed result.
Error failure(const std::filesystem::path& path, FileResult result);

}  // namespace qv::shell::updater
