#include "shell/gtk/native_window.h"

#include <utility>

#include "shell/core.h"

namespace qv::shell::gtk {

namespace {

WebKitWebView* new_web_view(WebKitWebContext* context) {
    WebKitUserContentManager* scripts = webkit_user_content_manager_new();
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", scripts, nullptr));
    g_object_unref(scripts);
    return view;
}

// The inner size of a window whose spec leaves it open (a popup whose
// request gave no size).
constexpr LogicalSize default_inner_size{800, 600};

void apply_geometry(GtkWindow* window, const WindowSpec& spec) {
    const LogicalSize size = spec.inner_size.value_or(default_inner_size);
    gtk_window_set_default_size(window, int(size.width), int(size.height));
    if (spec.min_inner_size) {
        GdkGeometry hints{};
        hints.min_width = int(spec.min_inner_size->width);
        hints.min_height = int(spec.min_inner_size->height);
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (spec.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else if (spec.position) gtk_window_move(window, int(spec.position->x), int(spec.position->y));
}

void apply_icon(GtkWindow* window, const WindowIcon& icon) {
    if (GdkPixbuf* pixbuf = window_icon_pixbuf(icon)) {
        gtk_window_set_icon(window, pixbuf);
        g_object_unref(pixbuf);
    }
}

}  // namespace

Result<NativeWindow*> NativeWindow::build(Core& core, WebKitWebContext* context, const WindowSpec& spec,
                                          std::function<void()> on_destroyed) {
    // A popup's view was made when the engine asked for it, and the engine
    // loads the requested page into it itself.
    WebKitWebView* popup = popup_web_view(spec.webview_configuration);
    WebKitWebView* view = popup ? popup : new_web_view(context);

    set_view_label(view, spec.label);
    add_page_scripts(webkit_web_view_get_user_content_manager(view), core.page_scripts(),
                     spec.main_frame_init_scripts);
    connect_page_bridge(view, core);
    connect_navigation_policy(view, core);
    connect_popup_requests(view, core);
    trust_extra_ca(view, core.context().config.network);

    auto* native = new NativeWindow();
    native->view_ = view;
    native->network_ = &core.context().config.network;
    native->on_destroyed_ = std::move(on_destroyed);
    native->window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(native->window_, spec.title.c_str());
    apply_geometry(native->window_, spec);
    apply_icon(native->window_, core.context().default_window_icon);
    gtk_container_add(GTK_CONTAINER(native->window_), GTK_WIDGET(view));
    g_signal_connect(view, "close", G_CALLBACK(on_close_requested), native);
    g_signal_connect(native->window_, "destroy", G_CALLBACK(on_destroy), native);
    gtk_widget_show_all(GTK_WIDGET(native->window_));

    if (!popup) {
        trust_extra_ca(webkit_web_view_get_context(view), core.context().config.network);
        if (const auto* external = std::get_if<ExternalPage>(&spec.page))
            webkit_web_view_load_uri(view, external->url.href().c_str());
        else
            webkit_web_view_load_uri(view, embedded_page_url(std::get<EmbeddedPage>(spec.page).path).c_str());
    }
    return native;
}

void NativeWindow::on_close_requested(WebKitWebView* /*view*/, gpointer data) {
    gtk_widget_destroy(GTK_WIDGET(static_cast<NativeWindow*>(data)->window_));
}

void NativeWindow::on_destroy(GtkWidget* /*widget*/, gpointer data) {
    auto* native = static_cast<NativeWindow*>(data);
    g_signal_handlers_disconnect_by_data(native->view_, native);
    auto done = std::move(native->on_destroyed_);
    delete native;
    if (done) done();
}

void NativeWindow::navigate(const Url& url) {
    trust_extra_ca(webkit_web_view_get_context(view_), *network_);
    webkit_web_view_load_uri(view_, url.href().c_str());
}
void NativeWindow::unminimize() { gtk_window_deiconify(window_); }
void NativeWindow::show() { gtk_widget_show(GTK_WIDGET(window_)); }
void NativeWindow::focus() { gtk_window_present(window_); }
void NativeWindow::destroy() { gtk_widget_destroy(GTK_WIDGET(window_)); }

}  // namespace qv::shell::gtk
