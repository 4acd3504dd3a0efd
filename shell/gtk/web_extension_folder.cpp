#include <fcntl.h>
#include <glib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include <string>
#include <system_error>

#include "shell/gtk/gtk_parts.h"
#include "shell/gtk/page_bridge_protocol.h"

namespace qv::shell::gtk {

namespace {

namespace fs = std::filesystem;

// A folder of this process's own, locked for as long as it runs, so that a
// later start removes only the folders of runs that have ended, killed ones
// among them; removed when the process ends normally.
class PrivateFolder {
public:
    PrivateFolder(fs::path path, int lock) : path_(std::move(path)), lock_(lock) {}
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
        if (lock_ >= 0) ::close(lock_);
    }

private:
    fs::path path_;
    int lock_;
};

// The folder locked by this descriptor, or -1 when another process holds it.
int lock_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    ::close(fd);
    return -1;
}

// Folders of `prefix` that no running process holds.
void remove_ended_runs_folders(const fs::path& parent, std::string_view prefix) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(parent, error)) {
        if (!entry.path().filename().string().starts_with(prefix) || entry.is_symlink(error)) continue;
        const int fd = lock_folder(entry.path());
        if (fd < 0) continue;
        std::error_code ignored;
        fs::remove_all(entry.path(), ignored);
        ::close(fd);
    }
}

// Beside the executable, never on a search path: the module runs inside every
// web process with the page bridge's trust.
Result<fs::path> installed_module_folder() {
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return fail("cannot find the program's own path: " + error.message());
    fs::path folder = executable.parent_path() / page_bridge::extension_folder;
    if (!fs::is_directory(folder, error))
        return fail("the page bridge's web-process module is missing: no folder " + folder.string());
    return folder;
}

// Copies the module files of `from` into a new folder only this user may
// open, in the user's runtime folder, held by `lock` from then on.
Result<fs::path> private_copy(const fs::path& from, int& lock) {
    const fs::path runtime = g_get_user_runtime_dir();
    const std::string prefix = std::string(g_get_prgname() ? g_get_prgname() : "program") + "-web-extensions-";
    remove_ended_runs_folders(runtime, prefix);
    std::string pattern = (runtime / (prefix + "XXXXXX")).string();
    if (!g_mkdtemp_full(pattern.data(), 0700))
        return fail("cannot make a folder for the page bridge's module: " + pattern + ": " + g_strerror(errno));
    const fs::path folder = pattern;
    lock = lock_folder(folder);
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(from, error)) {
        if (!entry.is_regular_file(error)) continue;
        if (!fs::copy_file(entry.path(), folder / entry.path().filename(), error)) break;
    }
    if (error) {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        return fail("cannot copy the page bridge's module from " + from.string() + ": " + error.message());
    }
    return folder;
}

}  // namespace

// NOTE: the running program keeps its own build's module for as long as it
// runs. An update replaces the folder beside the executable while the program
// runs, and every web process started later loads the module from the folder
// WebKit was given: a copy taken at start, not the installed folder.
Result<fs::path> web_extension_folder() {
    static int lock = -1;
    static Result<fs::path> folder = []() -> Result<fs::path> {
        auto installed = installed_module_folder();
        if (!installed) return installed;
        return private_copy(*installed, lock);
    }();
    static const PrivateFolder held(folder ? *folder : fs::path{}, lock);
    return folder;
}

}  // namespace qv::shell::gtk
