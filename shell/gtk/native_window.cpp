#include "shell/gtk/native_window.h"

#include <utility>

#include "shell/core.h"

namespace qv::shell::gtk {

namespace {

// The inner size of a window whose spec leaves it open (a popup whose
// request gave no size).
constexpr LogicalSize default_inner_size{800, 600};

// The WindowSpec's sizes are the web view's; the window holds the menu bar above
// it as well, `menu_height` pixels high.
void apply_geometry(GtkWindow* window, const WindowSpec& spec, int menu_height) {
    const LogicalSize size = spec.inner_size.value_or(default_inner_size);
    gtk_window_set_default_size(window, int(size.width), int(size.height) + menu_height);
    if (spec.min_inner_size) {
        GdkGeometry hints{};
        hints.min_width = int(spec.min_inner_size->width);
        hints.min_height = int(spec.min_inner_size->height) + menu_height;
        gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (spec.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    else if (spec.position) gtk_window_move(window, int(spec.position->x), int(spec.position->y));
}

// The menu bar in a strip that may be narrower than its items: a menu bar
// cannot shrink below them, and the window's minimum size is the page's
// alone (a popup has none).
GtkWidget* menu_strip(GtkWidget* menu_bar) {
    GtkWidget* strip = gtk_scrolled_window_new(nullptr, nullptr);
    auto* scrolled = GTK_SCROLLED_WINDOW(strip);
    gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_EXTERNAL, GTK_POLICY_NEVER);
    gtk_scrolled_window_set_propagate_natural_width(scrolled, TRUE);
    gtk_scrolled_window_set_propagate_natural_height(scrolled, TRUE);
    gtk_container_add(GTK_CONTAINER(strip), menu_bar);
    gtk_viewport_set_shadow_type(GTK_VIEWPORT(gtk_bin_get_child(GTK_BIN(strip))), GTK_SHADOW_NONE);
    return strip;
}

// The menu bar on top, the web view filling the rest; the menu bar's height.
int add_menu_bar_and_view(Core& core, GtkWindow* window, WebKitWebView* view) {
    GtkWidget* strip = menu_strip(build_stock_menu_bar(core, window, view));
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), strip, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), column);
    // A menu bar measures only its visible items.
    gtk_widget_show_all(strip);
    int height = 0;
    gtk_widget_get_preferred_height(strip, nullptr, &height);
    return height;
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
    apply_geometry(native->window_, spec, add_menu_bar_and_view(core, native->window_, view));
    apply_icon(native->window_, core.context().default_window_icon);
    g_signal_connect(view, "close", G_CALLBACK(on_close_requested), native);
    g_signal_connect(native->window_, "destroy", G_CALLBACK(on_destroy), native);
    gtk_widget_show_all(GTK_WIDGET(native->window_));
    // Keys go to the page, not to the menu bar.
    gtk_widget_grab_focus(GTK_WIDGET(view));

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
