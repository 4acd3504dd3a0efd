// Requests for new windows (window.open, target=_blank links and forms).
//
// The create signal must hand back the new web view at once, but WebKitGTK
// tells the requested size and position only afterwards, on the new view,
// before "ready-to-show" (popup_features.cpp). So: create answers with a web view made as the
// related view the engine asked for; at ready-to-show the window's new-window
// policy gets the URL and the features, and either builds a window around
// that view or lets it go, which closes the page's new window at once.
// A request whose URL is not absolute is denied without asking.

#include <utility>

#include "base/url/url.h"
#include "shell/core.h"
#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {

struct PopupRequest {
    Core* core = nullptr;
    std::string opener_label;
    WebKitWebView* opener = nullptr;  // one reference, held until ready-to-show
    Url url;
};

void free_request(gpointer data, GClosure* /*closure*/) {
    auto* request = static_cast<PopupRequest*>(data);
    g_object_unref(request->opener);
    delete request;
}

// Releases the popup's web view: a view that no window took is destroyed.
void release_popup_view(void* object) {
    GtkWidget* view = GTK_WIDGET(object);
    if (!gtk_widget_get_parent(view)) gtk_widget_destroy(view);
    g_object_unref(view);
}

std::shared_ptr<void> hold_object(gpointer object) { return {g_object_ref(object), g_object_unref}; }

// The engine reports numbers a request left out as 0: a size needs both
// numbers, a position at least one number that is not 0.
// NOTE: WebKitGTK does not say which numbers were given, so a request for
// position (0, 0) counts as no position, and one that gives only x (or y)
// is placed with the other number 0.
PopupFeatures requested_features(WebKitWebView* view) {
    PopupFeatures features;
    std::optional<GdkRectangle> requested = requested_geometry(view);
    if (!requested) return features;
    const GdkRectangle& geometry = *requested;
    if (geometry.width > 0 && geometry.height > 0) features.size = LogicalSize{double(geometry.width), double(geometry.height)};
    if (geometry.x != 0 || geometry.y != 0) features.position = LogicalPosition{double(geometry.x), double(geometry.y)};
    return features;
}

void on_ready_to_show(WebKitWebView* view, gpointer data) {
    auto* request = static_cast<PopupRequest*>(data);
    Core& core = *request->core;
    std::string opener_label = request->opener_label;
    Url url = request->url;
    PopupFeatures features = requested_features(view);
    features.opener_webview = hold_object(request->opener);
    features.webview_configuration = std::shared_ptr<void>(g_object_ref_sink(view), release_popup_view);
    // Asked once: this frees the request.
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(on_ready_to_show), data);

    // The decision's window (if any) has taken the view into itself.
    PopupDecision decision = core.decide_new_window(opener_label, std::move(url), std::move(features));
    (void)decision;
}

GtkWidget* on_create(WebKitWebView* opener, WebKitNavigationAction* action, gpointer data) {
    WebKitURIRequest* uri_request = webkit_navigation_action_get_request(action);
    const char* uri = uri_request ? webkit_uri_request_get_uri(uri_request) : nullptr;
    Result<Url> url = Url::parse(uri ? uri : "");
    if (!url) return nullptr;

    // Its own content manager: each window has its own main-frame scripts.
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager",
                                              scripts, "settings", webkit_web_view_get_settings(opener), nullptr));
    g_object_unref(scripts);
    capture_requested_geometry(WEBKIT_WEB_VIEW(view));
    auto* request = new PopupRequest{static_cast<Core*>(data), view_label(opener),
                                     WEBKIT_WEB_VIEW(g_object_ref(opener)), std::move(*url)};
    g_signal_connect_data(view, "ready-to-show", G_CALLBACK(on_ready_to_show), request, free_request, GConnectFlags(0));
    return view;
}

}  // namespace

void connect_popup_requests(WebKitWebView* view, Core& core) {
    g_signal_connect(view, "create", G_CALLBACK(on_create), &core);
}

WebKitWebView* popup_web_view(const std::shared_ptr<void>& configuration) {
    if (!configuration || !WEBKIT_IS_WEB_VIEW(configuration.get())) return nullptr;
    return WEBKIT_WEB_VIEW(configuration.get());
}

}  // namespace qv::shell::gtk
