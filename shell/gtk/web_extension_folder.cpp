#include <system_error>

#include "shell/gtk/gtk_parts.h"
#include "shell/gtk/page_bridge_protocol.h"

namespace qv::shell::gtk {

// Beside the executable, never on a search path: the module runs inside every
// web process with the page bridge's trust.
Result<std::filesystem::path> web_extension_folder() {
    std::error_code error;
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return fail("cannot find the program's own path: " + error.message());
    std::filesystem::path folder = executable.parent_path() / page_bridge::extension_folder;
    if (!std::filesystem::is_directory(folder, error))
        return fail("the page bridge's web-process module is missing: no folder " + folder.string());
    return folder;
}

}  // namespace qv::shell::gtk
