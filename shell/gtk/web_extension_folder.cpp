#include <glib.h>

#include <string>
#include <system_error>

#include "shell/gtk/gtk_parts.h"
#include "shell/gtk/page_bridge_protocol.h"

namespace qv::shell::gtk {

namespace {

namespace fs = std::filesystem;

// A folder of this process's own, removed when the process ends normally.
class PrivateFolder {
public:
    explicit PrivateFolder(fs::path path) : path_(std::move(path)) {}
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    ~PrivateFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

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
// open, in the user's runtime folder.
Result<fs::path> private_copy(const fs::path& from) {
    std::string pattern = std::string(g_get_user_runtime_dir()) + "/" + (g_get_prgname() ? g_get_prgname() : "program") +
                          "-web-extensions-XXXXXX";
    if (!g_mkdtemp_full(pattern.data(), 0700))
        return fail("cannot make a folder for the page bridge's module: " + pattern + ": " + g_strerror(errno));
    const fs::path folder = pattern;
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
    static Result<fs::path> folder = [] () -> Result<fs::path> {
        auto installed = installed_module_folder();
        if (!installed) return installed;
        return private_copy(*installed);
    }();
    static const PrivateFolder held(folder ? *folder : fs::path{});
    return folder;
}

}  // namespace qv::shell::gtk
