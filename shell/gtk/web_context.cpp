#include <string>

#include "shell/core.h"
#include "shell/gtk/gtk_parts.h"
#include "shell/gtk/page_bridge_protocol.h"

namespace qv::shell::gtk {

namespace {

// Cookies outlive the process, as in the system web view the program was
// written for (the service's login stays); WebKitGTK keeps them in memory
// unless told where to store them.
void keep_cookies(WebKitWebContext* context) {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
    if (webkit_website_data_manager_is_ephemeral(data)) return;
    // Beside the engine's other data: the user's data folder, then the
    // program's name.
    const char* base = webkit_website_data_manager_get_base_data_directory(data);
    const char* program = g_get_prgname();
    if (!base && !program) return;
    std::string folder = base ? base : std::string(g_get_user_data_dir()) + "/" + program;
    g_mkdir_with_parents(folder.c_str(), 0700);
    std::string file = folder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data), file.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
}

}  // namespace

Result<WebKitWebContext*> make_web_context(Core& core) {
    Result<std::filesystem::path> extensions = web_extension_folder();
    if (!extensions) return std::move(extensions).take_error();
    WebKitWebContext* context = webkit_web_context_new();
    // Without the module no page has a transport, so nothing is called.
    webkit_web_context_set_web_extensions_directory(context, extensions->c_str());
    // The module compares it with its own and stays out of a program of
    // another version.
    webkit_web_context_set_web_extensions_initialization_user_data(context,
                                                                   g_variant_new_string(page_bridge::module_version));
    keep_cookies(context);
    register_embedded_page_scheme(context, core);
    connect_downloads(context, core);
    return context;
}

}  // namespace qv::shell::gtk
