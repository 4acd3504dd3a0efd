/*
 * Keeps a window label on its web view as its own copy, freed with the view or on the next set; a
 * view never labelled reads back as empty.
 */
#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {
constexpr const char* label_key = "qv-window-label";
}

void set_view_label(WebKitWebView* view, const std::string& label) {
    g_object_set_data_full(G_OBJECT(view), label_key, g_strdup(label.c_str()), g_free);
}

std::string view_label(WebKitWebView* view) {
    const auto* label = static_cast<const char*>(g_object_get_data(G_OBJECT(view), label_key));
    return label ? label : "";
}

}  // namespace qv::shell::gtk
