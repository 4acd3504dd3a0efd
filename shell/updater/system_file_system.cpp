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

class SystemFileSystem final : public FileSystem {
public:
    explicit SystemFileSystem(fs::path temp_root) : temp_root_(std::move(temp_root)) {}

    Result<fs::path> temp_folder() override {
        if (!temp_root_.empty()) return temp_root_;
        std::error_code ec;
        fs::path root = fs::temp_directory_path(ec);
        if (ec) return fail("no temporary folder: " + ec.message());
        return root;
    }

    Result<fs::path> make_unique_folder(const fs::path& parent, std::string_view prefix) override {
        std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (::mkdtemp(name.data()) == nullptr)
            return fail("could not create a folder in " + parent.string() + ": " + std::strerror(errno));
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

    FileResult exchange(const fs::path& first, const fs::path& second) override {
        return outcome(::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE));
    }

    FileResult set_mode(const fs::path& path, mode_t mode) override {
        return outcome(::fchmodat(AT_FDCWD, path.c_str(), mode & 07777, 0));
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

Error failure(const fs::path& path, FileResult result) { return fail(describe(path, result)); }

}  // namespace qv::shell::updater
