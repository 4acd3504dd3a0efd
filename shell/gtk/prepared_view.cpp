// The first window's web process, started ahead of the window.
//
// A view starts its web process with its first load, and the context's
// network process looks up a host when a page first asks for it; together
// they are most of the time before a first page can show. The program opens
// its first window only after the service's health check has answered, so
// meanwhile a hidden view loads about:blank (its web process starts and loads
// the page bridge's module) and the service's host is looked up. None of it
// reaches the service or the screen. The first window's view is made related
// to the hidden one, so it runs in that process yet starts with a history of
// its own (the hidden view's about:blank would be its first entry); the hidden
// view goes once the window's first page has committed.

#include <string>

#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {

constexpr const char* prepared_view_key = "qv-prepared-view";

DisplayGl this_display_gl() {
    static const DisplayGl gl = display_gl();  // the display does not change under a running program
    return gl;
}

WebKitSettings* display_settings() {
    WebKitSettings* settings = webkit_settings_new();
    choose_compositing(settings, this_display_gl());
    return settings;
}

// A floating view with its own script manager, on `context` or, when
// `related` is given, in `related`'s web process.
WebKitWebView* make_web_view(WebKitWebContext* context, WebKitWebView* related) {
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    WebKitSettings* settings = display_settings();
    auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                        "user-content-manager", scripts, "settings", settings, nullptr)
                                         : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                        "user-content-manager", scripts, "settings", settings, nullptr));
    g_object_unref(settings);
    g_object_unref(scripts);
    return view;
}

// The hidden view rides along with the first window's view until that view's
// first page has committed (the web process then has a page of its own).
void keep_until_committed(WebKitWebView* view, WebKitWebView* hidden) {
    g_object_set_data_full(G_OBJECT(view), prepared_view_key, hidden, g_object_unref);
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer) {
                         if (event != WEBKIT_LOAD_COMMITTED && event != WEBKIT_LOAD_FINISHED) return;
                         g_signal_handlers_disconnect_matched(v, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                                              const_cast<char*>(prepared_view_key));
                         g_object_set_data(G_OBJECT(v), prepared_view_key, nullptr);
                     }),
                     const_cast<char*>(prepared_view_key));
}

}  // namespace

void prepare_web_view(WebKitWebContext* context, const Url& origin, const NetworkSettings& settings) {
    check_extra_ca_ahead(settings);
    if (auto host = origin.host()) webkit_web_context_prefetch_dns(context, std::string(*host).c_str());
    if (g_object_get_data(G_OBJECT(context), prepared_view_key)) return;
    WebKitWebView* hidden = make_web_view(context, nullptr);
    g_object_ref_sink(hidden);
    g_object_set_data_full(G_OBJECT(context), prepared_view_key, hidden, g_object_unref);
    webkit_web_view_load_uri(hidden, "about:blank");
}

WebKitWebView* new_web_view(WebKitWebContext* context) {
    auto* hidden = static_cast<WebKitWebView*>(g_object_steal_data(G_OBJECT(context), prepared_view_key));
    if (!hidden) return make_web_view(context, nullptr);
    WebKitWebView* view = make_web_view(context, hidden);
    keep_until_committed(view, hidden);
    return view;
}

}  // namespace qv::shell::gtk
