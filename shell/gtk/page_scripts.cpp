#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {

void add_script(WebKitUserContentManager* manager, std::string_view source, WebKitUserContentInjectedFrames frames) {
    std::string text(source);  // the engine wants a terminated string
    WebKitUserScript* script = webkit_user_script_new(text.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                                      nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}  // namespace

// Scripts run in the order added; the transport (__QV_IPC__) is defined by
// the web-process module when the frame's window object is made, before any
// of these.
void add_page_scripts(WebKitUserContentManager* manager, const std::vector<std::string_view>& page_scripts,
                      const std::vector<std::string>& main_frame_scripts) {
    for (std::string_view source : page_scripts) add_script(manager, source, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    for (const std::string& source : main_frame_scripts)
        add_script(manager, source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
}

}  // namespace qv::shell::gtk
