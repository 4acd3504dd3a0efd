/*
 * Serializes installs with an advisory flock(2) on a file in the application folder. acquire opens
 * or creates the file, refuses anything but a singly named regular file, and retries a busy lock
 * every retry_pause until the deadline. It starts over if the path no longer names the file it
 * locked. own_ is set from write access and the file's owner, and it decides whether the
 * LF-separated record may be read or written and whether the destructor removes the file.
 */
#include "shell/updater/install_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "base/text/split.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds retry_pause{50};

std::string system_error(const fs::path& path) { return path.string() + ": " + std::strerror(errno); }

// Writable when it may be; read-only is enough to lock another user's file.
int open_lock_file(const fs::path& path) {
    // O_NOFOLLOW makes open fail on a symbolic link at the path, so the lock never lands on a file
    // elsewhere.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Only a permission refusal gets the read-only retry; any other error is returned as it is.
    if (fd >= 0 || errno != EACCES) return fd;
    return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

Result<InstallLock> InstallLock::acquire(const fs::path& folder, std::string_view name,
                                         std::chrono::milliseconds wait) {
    const fs::path path = folder / name;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (true) {
        const int fd = open_lock_file(path);
        if (fd < 0) return fail("could not open the install lock " + system_error(path));
        struct stat held {};
        if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode) || held.st_nlink != 1) {
            ::close(fd);
            return fail("the install lock " + path.string() + " is not a plain file");
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(fd);
            if (error != EWOULDBLOCK) return fail("could not take the install lock " + path.string() + ": " +
                                                  std::strerror(error));
            if (std::chrono::steady_clock::now() >= deadline)
                return fail("another install of the application in " + folder.string() + " is running");
            std::this_thread::sleep_for(retry_pause);
            continue;
        }
        // The run before may have removed the file once done: then this one
        // locked a file nobody else will, and starts over.
        struct stat named {};
        if (::lstat(path.c_str(), &named) != 0 || !same_file(held, named)) {
            ::close(fd);
            continue;
        }
        // A read-only descriptor or another user's file gives own false.
        const bool writable = (::fcntl(fd, F_GETFL) & O_ACCMODE) == O_RDWR;
        return InstallLock(fd, path, writable && held.st_uid == ::geteuid());
    }
}

InstallLock::InstallLock(InstallLock&& other) noexcept
    : fd_(other.fd_), path_(std::move(other.path_)), own_(other.own_) {
    other.fd_ = -1;
}

InstallLock::~InstallLock() {
    if (fd_ < 0) return;
    struct stat held {};
    struct stat named {};
    // The file is unlinked while still locked, and only if the path still names this inode. A
    // waiter that then locks the old inode sees the mismatch and reopens. A file holding a record
    // is kept for the next run.
    if (own_ && ::fstat(fd_, &held) == 0 && held.st_size == 0 && ::lstat(path_.c_str(), &named) == 0 &&
        same_file(held, named))
        (void)::unlink(path_.c_str());
    ::close(fd_);
}

std::vector<std::string> InstallLock::recorded() const {
    std::vector<std::string> names;
    if (!own_) return names;
    std::string text(max_record_bytes, '\0');
    const ssize_t length = ::pread(fd_, text.data(), text.size(), 0);
    // The file is read once, up to max_record_bytes. An empty file or a failed read gives no
    // names, and empty pieces, such as one after a final LF, are dropped.
    if (length <= 0) return names;
    text.resize(static_cast<std::size_t>(length));
    for (std::string_view name : text::split(text, '\n')) {
        if (!name.empty()) names.emplace_back(name);
    }
    return names;
}

Result<void> InstallLock::record(const std::vector<std::string>& names) {
    if (!own_) return fail("the install lock " + path_.string() + " is another user's");
    std::string text;
    for (const auto& name : names) text += name + "\n";
    // Example: {"a","b"} becomes "a\nb\n". The size is checked before truncating, so an oversize
    // list leaves the old record in place. An empty list leaves a zero-size file, which the
    // destructor removes.
    if (text.size() > max_record_bytes) return fail("too many folders to record in " + path_.string());
    if (::ftruncate(fd_, 0) != 0 || ::pwrite(fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return fail("could not record in the install lock " + system_error(path_));
    return {};
}

}  // namespace qv::shell::updater
