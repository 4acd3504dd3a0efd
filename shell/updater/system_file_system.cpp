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

FileResult last_error() { return FileResult{errno}; }
FileResult outcome(int returned) { return returned == 0 ? FileResult{} : last_error(); }

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

FileResult write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return written < 0 ? last_error() : FileResult{EIO};
        data += written;
        size -= static_cast<std::size_t>(written);
    }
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
        if (::mkdtemp(name.data()) == nullptr)
            return fail("could not create a temporary folder: " + std::string(std::strerror(errno)));
        return fs::path(name.data());
    }

    FileResult status(const fs::path& path, FileStatus& status) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return last_error();
        status.kind = S_ISDIR(st.st_mode)   ? FileKind::folder
                      : S_ISREG(st.st_mode) ? FileKind::file
                      : S_ISLNK(st.st_mode) ? FileKind::symlink
                                            : FileKind::other;
        status.mode = st.st_mode & 07777;
        status.owner = st.st_uid;
        status.group = st.st_gid;
        status.accessed = st.st_atim;
        status.modified = st.st_mtim;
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
        return FileResult{errno};
    }

    FileResult rename(const fs::path& from, const fs::path& to) override {
        return outcome(::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE));
    }

    FileResult make_folder(const fs::path& path) override { return outcome(::mkdir(path.c_str(), 0700)); }

    FileResult copy_file(const fs::path& from, const fs::path& to) override {
        FdCloser in{::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
        if (in.fd < 0) return last_error();
        FdCloser out{::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600)};
        if (out.fd < 0) return last_error();
        std::vector<char> buffer(256 * 1024);
        for (;;) {
            const ssize_t read = ::read(in.fd, buffer.data(), buffer.size());
            if (read < 0 && errno == EINTR) continue;
            if (read < 0) return last_error();
            if (read == 0) break;
            if (FileResult written = write_all(out.fd, buffer.data(), static_cast<std::size_t>(read)); !written)
                return written;
        }
        const int closing = ::close(out.fd);
        out.fd = -1;
        return outcome(closing);
    }

    FileResult copy_link(const fs::path& from, const fs::path& to) override {
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t length = ::readlink(from.c_str(), target.data(), target.size());
        if (length < 0) return last_error();
        if (static_cast<std::size_t>(length) >= target.size()) return FileResult{ENAMETOOLONG};
        target[static_cast<std::size_t>(length)] = '\0';
        return outcome(::symlink(target.data(), to.c_str()));
    }

    FileResult set_mode(const fs::path& path, mode_t mode) override {
        return outcome(::fchmodat(AT_FDCWD, path.c_str(), mode & 07777, 0));
    }

    FileResult set_times(const fs::path& path, const FileStatus& times) override {
        const timespec both[2] = {times.accessed, times.modified};
        return outcome(::utimensat(AT_FDCWD, path.c_str(), both, AT_SYMLINK_NOFOLLOW));
    }

    FileResult remove(const fs::path& path) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return last_error();
        return outcome(S_ISDIR(st.st_mode) ? ::rmdir(path.c_str()) : ::unlink(path.c_str()));
    }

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
    return path.string() + ": " + std::strerror(result.error);
}

}  // namespace qv::shell::updater
