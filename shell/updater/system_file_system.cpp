#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "shell/updater/file_system.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::strerror(error); }

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// A copy that keeps what an application folder needs: folders and their
// modes, files with their modes and modification times, symbolic links as
// links. Other kinds of entries are not copied.
Result<void> copy_tree(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0) return fail(from.string() + ": " + errno_text(errno));
    std::error_code ec;
    if (S_ISLNK(st.st_mode)) {
        fs::copy_symlink(from, to, ec);
    } else if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0) return fail(to.string() + ": " + errno_text(errno));
        for (const auto& entry : fs::directory_iterator(from, ec)) {
            if (auto copied = copy_tree(entry.path(), to / entry.path().filename()); !copied) return copied;
        }
        if (!ec && ::chmod(to.c_str(), st.st_mode & 07777) != 0) return fail(to.string() + ": " + errno_text(errno));
    } else if (S_ISREG(st.st_mode)) {
        fs::copy_file(from, to, fs::copy_options::none, ec);
        if (!ec && ::chmod(to.c_str(), st.st_mode & 07777) != 0) return fail(to.string() + ": " + errno_text(errno));
    } else {
        return {};
    }
    if (ec) return fail(to.string() + ": " + ec.message());
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return {};
}

// Copies into `to` whatever of the tree at `from` is missing there.
Result<void> restore_missing(const fs::path& from, const fs::path& to) {
    struct stat st {};
    if (::lstat(to.c_str(), &st) != 0) return copy_tree(from, to);
    if (!S_ISDIR(st.st_mode) || !fs::is_directory(fs::symlink_status(from))) return {};
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(from, ec)) {
        if (auto restored = restore_missing(entry.path(), to / entry.path().filename()); !restored) return restored;
    }
    if (ec) return fail(from.string() + ": " + ec.message());
    return {};
}

class SystemFileSystem final : public FileSystem {
public:
    explicit SystemFileSystem(fs::path temp_root) : temp_root_(std::move(temp_root)) {}

    Result<fs::path> make_temp_dir(std::string_view prefix) override {
        std::error_code ec;
        fs::path root = temp_root_.empty() ? fs::temp_directory_path(ec) : temp_root_;
        if (ec) return fail("no temporary folder: " + ec.message());
        std::string pattern = (root / (std::string(prefix) + "XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr) return fail("could not create a temporary folder: " + errno_text(errno));
        return fs::path(name.data());
    }

    MoveResult move(const fs::path& from, const fs::path& to) override {
        if (::rename(from.c_str(), to.c_str()) == 0) return {MoveOutcome::moved, {}};
        const int error = errno;
        if (is_permission_error(error)) return {MoveOutcome::permission_denied, errno_text(error)};
        if (error != EXDEV) return {MoveOutcome::failed, errno_text(error)};
        return move_across_file_systems(from, to);
    }

    Result<void> remove_all(const fs::path& path) override {
        std::error_code ec;
        fs::remove_all(path, ec);
        if (ec) return fail(path.string() + ": " + ec.message());
        return {};
    }

    bool exists(const fs::path& path) override {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0;
    }

private:
    // NOTE: rename(2) cannot cross file systems, and the temporary folder is
    // often on another one than the application; like mv(1), copy and then
    // remove. The source's folder must be writable first, so that a refusal
    // is seen before anything is copied or removed.
    MoveResult move_across_file_systems(const fs::path& from, const fs::path& to) {
        if (::access(from.parent_path().c_str(), W_OK | X_OK) != 0) {
            const int error = errno;
            return {is_permission_error(error) ? MoveOutcome::permission_denied : MoveOutcome::failed, errno_text(error)};
        }
        if (auto copied = copy_tree(from, to); !copied) {
            std::error_code ignored;
            fs::remove_all(to, ignored);
            return {MoveOutcome::failed, copied.error()};
        }
        std::error_code ec;
        fs::remove_all(from, ec);
        if (ec) {
            // Part of the source is gone: make it whole again from the copy.
            if (restore_missing(to, from)) {
                std::error_code ignored;
                fs::remove_all(to, ignored);
            }
            return {MoveOutcome::failed, from.string() + ": " + ec.message()};
        }
        return {MoveOutcome::moved, {}};
    }

    fs::path temp_root_;
};

}  // namespace

std::unique_ptr<FileSystem> make_system_file_system(fs::path temp_root) {
    return std::make_unique<SystemFileSystem>(std::move(temp_root));
}

}  // namespace qv::shell::updater
