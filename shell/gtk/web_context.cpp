#include "shell/core.h"
#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

Result<WebKitWebContext*> make_web_context(Core& core) {
    Result<std::filesystem::path> extensions = web_extension_folder();
    if (!extensions) return std::move(extensions).take_error();
    WebKitWebContext* context = webkit_web_context_new();
    // Without the module no page has a transport, so nothing is called.
    webkit_web_context_set_web_extensions_directory(context, extensions->c_str());
    register_app_scheme(context, core);
    connect_downloads(context, core);
    return context;
}

}  // namespace qv::shell::gtk
