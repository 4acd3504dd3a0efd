/*
 * Implements FileSystem over POSIX and Linux calls, reporting errno through FileResult instead of
 * throwing. Recursive removal works through directory descriptors. remove_entry_at stats an entry
 * without following links and opens folders with O_NOFOLLOW. empty_folder_at lists a folder's
 * names first, then removes each one through the parent descriptor, recursing up to a fixed depth.
 * rename refuses to overwrite, and exchange swaps two entries in one call.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "shell/updater/file_system.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

// Must run right after the failing call, before anything else can overwrite errno.
FileResult last_error() { return FileResult{errno}; }
// Maps the system-call convention of 0 for success and -1 with errno to a FileResult.
FileResult outcome(int returned) { return returned == 0 ? FileResult{} : last_error(); }

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// Owns one descriptor and closes it on destruction; a negative value means none is held.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_;
};

// Deeper than any tree an update makes or an installed one holds.
constexpr int max_removal_depth = 512;

FileResult remove_entry_at(int parent, const char* name, int depth);

// Empties the open folder `folder`: every entry is reached from its folder's
// descriptor and never through a link.
FileResult empty_folder_at(int folder, int depth) {
    // ENAMETOOLONG is reused to report a tree that is too deep.
    if (depth > max_removal_depth) return FileResult{ENAMETOOLONG};
    // fdopendir takes over the descriptor it is given, so it gets a duplicate and the caller's
    // folder stays open for the unlinkat calls below.
    const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return last_error();
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own));
    if (!dir) {
        ::close(own);
        return last_error();
    }
    // Names are collected before anything is removed, so unlinking does not disturb the readdir
    // walk.
    std::vector<std::string> names;
    // readdir returns null both at the end and on error, and errno, cleared before each call,
    // tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0) return last_error();
    for (const auto& name : names) {
        if (FileResult removed = remove_entry_at(folder, name.c_str(), depth + 1); !removed) return removed;
    }
    return {};
}

FileResult remove_entry_at(int parent, const char* name, int depth) {
    struct stat st {};
    // An entry that is already gone counts as removed, so removing it at the same time elsewhere
    // is not a failure.
    if (::fstatat(parent, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? FileResult{} : last_error();
    if (S_ISDIR(st.st_mode)) {
        // O_NOFOLLOW makes a symlink put in place after the fstatat fail with ELOOP instead of
        // being followed.
        Descriptor folder(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (folder) {
            if (FileResult emptied = empty_folder_at(folder.get(), depth); !emptied) return emptied;
            if (::unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return {};
            return last_error();
        }
        if (errno == ENOENT) return {};
        if (errno != ELOOP && errno != ENOTDIR) return last_error();
        // Changed into something else since: removed as that.
    }
    // Files, symlinks and other non-folders are unlinked; a symlink itself is removed, never its
    // target.
    if (::unlinkat(parent, name, 0) == 0 || errno == ENOENT) return {};
    return last_error();
}

class SystemFileSystem final : public FileSystem {
public:
    explicit SystemFileSystem(fs::path temp_root) : temp_root_(std::move(temp_root)) {}

    Result<fs::path> temp_folder() override {
        // A configured root takes precedence over the system temporary folder.
        if (!temp_root_.empty()) return temp_root_;
        std::error_code ec;
        fs::path root = fs::temp_directory_path(ec);
        if (ec) return fail("no temporary folder: " + ec.message());
        return root;
    }

    Result<fs::path> make_unique_folder(const fs::path& parent, std::string_view prefix) override {
        // mkdtemp needs six trailing X's and rewrites them in a writable buffer, hence the
        // null-terminated copy.
        std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            return fail("could not create a folder in " + parent.string() + ": " + std::strerror(errno));
        return fs::path(name.data());
    }

    FileResult status(const fs::path& path, FileStatus& status) override {
        struct stat st {};
        // lstat reports a symlink as a symlink, not as what it points to.
        if (::lstat(path.c_str(), &st) != 0) return last_error();
        status.kind = S_ISDIR(st.st_mode)   ? FileKind::folder
                      : S_ISREG(st.st_mode) ? FileKind::file
                      : S_ISLNK(st.st_mode) ? FileKind::symlink
                                            : FileKind::other;
        status.mode = st.st_mode & 07777;
        status.owner = st.st_uid;
        status.group = st.st_gid;
        return {};
    }

    FileResult list(const fs::path& folder, std::vector<std::string>& names) override {
        std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
        if (!dir) return last_error();
        names.clear();
        errno = 0;
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..") names.emplace_back(name);
            errno = 0;
        }
        // errno is 0 after a clean end, which is success. On a read error, names may still hold a
        // partial list.
        return FileResult{errno};
    }

    FileResult rename(const fs::path& from, const fs::path& to) override {
        // RENAME_NOREPLACE fails with EEXIST instead of replacing an existing destination.
        return outcome(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
    }

    FileResult exchange(const fs::path& first, const fs::path& second) override {
        // Swaps the two entries in one step, so both must exist. A file system without support
        // answers with errors such as EINVAL, which switch_into_place checks for.
        return outcome(::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE));
    }

    FileResult set_mode(const fs::path& path, mode_t mode) override {
        // Flags of 0 make fchmodat follow a symlink to its target.
        return outcome(::fchmodat(AT_FDCWD, path.c_str(), mode & 07777, 0));
    }

    FileResult set_owner(const fs::path& path, uid_t owner, gid_t group) override {
        // lchown changes a symlink itself, not its target.
        return outcome(::lchown(path.c_str(), owner, group));
    }

    FileResult sync(const fs::path& path) override {
        // syncfs flushes the whole file system that holds path, and O_NOFOLLOW refuses a symlink
        // at path.
        Descriptor at(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!at) return last_error();
        return outcome(::syncfs(at.get()));
    }

    FileResult remove_tree_in_place(const fs::path& path) override {
        // A bare name is removed relative to the current folder.
        const fs::path parent_path = path.has_parent_path() ? path.parent_path() : fs::path(".");
        Descriptor parent(::open(parent_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // A missing parent folder means there is nothing to remove.
        if (!parent) return errno == ENOENT ? FileResult{} : last_error();
        return remove_entry_at(parent.get(), path.filename().c_str(), 0);
    }

    FileResult remove(const fs::path& path) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return last_error();
        // Not recursive: rmdir fails on a folder that is not empty.
        return outcome(S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str()));
    }

    // Adding or renaming entries needs both write and search permission on the folder; access
    // checks against the real user and group IDs.
    bool may_change(const fs::path& folder) override { return ::access(folder.c_str(), W_OK | X_OK) == 0; }

    uid_t user() override { return ::geteuid(); }

private:
    fs::path temp_root_;
};

}  // namespace

std::unique_ptr<FileSystem> make_system_file_system(fs::path temp_root) {
    return std::make_unique<SystemFileSystem>(std::move(temp_root));
}

std::string describe(const fs::path& path, FileResult result) {
    // For example, "/opt/app: Permission denied" for EACCES.
    return path.string() + ": " + std::strerror(result.error);
}

Error failure(const fs::path& path, FileResult result) { return fail(describe(path, result)); }

}  // namespace qv::shell::updater
