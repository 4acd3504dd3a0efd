// The size and position a request for a new window gave.
//
// WebKitGTK writes the request's own numbers into the new view's window
// properties right after the create signal, then, on a later message from
// the web process, replaces them with the window rectangle the engine made up
// (numbers the request left out taken from elsewhere). Only the first are the
// request's: they are kept when they arrive, before the event loop turns
// again; what comes later is not the request's. A request with no numbers
// leaves the properties as they were, and nothing is kept.
// Can go when the engine hands the request's window features to the create
// signal itself.

#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {

constexpr const char* capture_key = "qv-requested-geometry";

struct GeometryCapture {
    WebKitWindowProperties* properties = nullptr;  // one reference
    gulong handler = 0;
    guint closing = 0;  // the idle source that ends the capture
    bool seen = false;
    GdkRectangle geometry{};
};

void stop_capture(GeometryCapture* capture) {
    if (capture->handler) g_signal_handler_disconnect(capture->properties, capture->handler);
    capture->handler = 0;
}

void free_capture(gpointer data) {
    auto* capture = static_cast<GeometryCapture*>(data);
    stop_capture(capture);
    if (capture->closing) g_source_remove(capture->closing);
    g_object_unref(capture->properties);
    delete capture;
}

void on_properties_changed(WebKitWindowProperties* properties, GParamSpec* /*spec*/, gpointer data) {
    auto* capture = static_cast<GeometryCapture*>(data);
    capture->seen = true;
    webkit_window_properties_get_geometry(properties, &capture->geometry);
}

}  // namespace

void capture_requested_geometry(WebKitWebView* view) {
    auto* capture = new GeometryCapture();
    capture->properties = WEBKIT_WINDOW_PROPERTIES(g_object_ref(webkit_web_view_get_window_properties(view)));
    capture->handler = g_signal_connect(capture->properties, "notify", G_CALLBACK(on_properties_changed), capture);
    // Ahead of the engine's own messages, which come at lower priorities.
    capture->closing = g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer data) -> gboolean {
            auto* ending = static_cast<GeometryCapture*>(data);
            ending->closing = 0;
            stop_capture(ending);
            return G_SOURCE_REMOVE;
        },
        capture, nullptr);
    g_object_set_data_full(G_OBJECT(view), capture_key, capture, free_capture);
}

std::optional<GdkRectangle> requested_geometry(WebKitWebView* view) {
    const auto* capture = static_cast<const GeometryCapture*>(g_object_get_data(G_OBJECT(view), capture_key));
    if (!capture || !capture->seen) return std::nullopt;
    return capture->geometry;
}

}  // namespace qv::shell::gtk
