// A GTK module for the end-to-end tests, loaded into a program under test
// through GTK_MODULES. When a file named as QV_E2E_WIDGET_TREE plus
// ".request" appears, it removes it and writes the toolkit's own widget tree
// of every visible toplevel window (with its X window id), as JSON, to
// QV_E2E_WIDGET_TREE (written beside it, then renamed, so a reader never
// sees half of it). Positions are on the screen, in pixels. (A request file
// rather than a signal: the engine's JavaScriptCore takes SIGUSR1.)

#include <cstdio>
#include <fstream>
#include <string>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

gboolean is_closure(GtkAccelKey* /*key*/, GClosure* closure, gpointer data) { return closure == data; }

// The shortcut shown beside a menu item ("Ctrl+Q"), or empty.
std::string accelerator_label(GtkWidget* item) {
    std::string label;
    GList* closures = gtk_widget_list_accel_closures(item);
    for (GList* it = closures; it && label.empty(); it = it->next) {
        auto* closure = static_cast<GClosure*>(it->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        GtkAccelKey* key = group ? gtk_accel_group_find(group, is_closure, closure) : nullptr;
        if (!key) continue;
        gchar* text = gtk_accelerator_get_label(key->accel_key, key->accel_mods);
        label = text;
        g_free(text);
    }
    g_list_free(closures);
    return label;
}

void add_place(json& node, GtkWidget* widget) {
    GtkAllocation box;
    gtk_widget_get_allocation(widget, &box);
    node["width"] = box.width;
    node["height"] = box.height;
    GtkWidget* top = gtk_widget_get_toplevel(widget);
    GdkWindow* native = gtk_widget_get_window(top);
    int x = 0, y = 0, origin_x = 0, origin_y = 0;
    if (!gtk_widget_get_mapped(widget) || !native || !gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y))
        return;
    gdk_window_get_origin(native, &origin_x, &origin_y);
    node["x"] = origin_x + x;
    node["y"] = origin_y + y;
}

json describe(GtkWidget* widget);

void add_child(GtkWidget* child, gpointer data) { (*static_cast<json*>(data)).push_back(describe(child)); }

json describe(GtkWidget* widget) {
    json node{{"type", G_OBJECT_TYPE_NAME(widget)},
              {"visible", bool(gtk_widget_get_visible(widget))},
              {"mapped", bool(gtk_widget_get_mapped(widget))},
              {"focus", bool(gtk_widget_has_focus(widget))}};
    add_place(node, widget);
    if (GTK_IS_WINDOW(widget)) {
        const char* title = gtk_window_get_title(GTK_WINDOW(widget));
        node["title"] = title ? title : "";
        node["active"] = bool(gtk_window_is_active(GTK_WINDOW(widget)));
        GdkWindow* native = gtk_widget_get_window(widget);
        if (native && GDK_IS_X11_WINDOW(native)) node["xid"] = gdk_x11_window_get_xid(native);
    }
    if (GTK_IS_LABEL(widget)) node["text"] = gtk_label_get_text(GTK_LABEL(widget));
    if (GTK_IS_IMAGE(widget) && gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_PIXBUF) {
        GdkPixbuf* pixbuf = gtk_image_get_pixbuf(GTK_IMAGE(widget));
        node["pixbuf"] = {gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf)};
    }
    if (GTK_IS_MENU_ITEM(widget)) {
        const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(widget));
        node["label"] = label ? label : "";
        node["accelerator"] = accelerator_label(widget);
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(widget))) node["submenu"] = describe(submenu);
    }
    if (GTK_IS_CONTAINER(widget)) {
        json children = json::array();
        gtk_container_forall(GTK_CONTAINER(widget), add_child, &children);
        node["children"] = std::move(children);
    }
    return node;
}

gboolean answer_request(gpointer /*data*/) {
    const char* path = g_getenv("QV_E2E_WIDGET_TREE");
    if (!path) return G_SOURCE_REMOVE;
    if (std::remove((std::string(path) + ".request").c_str()) != 0) return G_SOURCE_CONTINUE;
    json windows = json::array();
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* it = toplevels; it; it = it->next)
        if (gtk_widget_get_visible(GTK_WIDGET(it->data))) windows.push_back(describe(GTK_WIDGET(it->data)));
    g_list_free(toplevels);
    const std::string part = std::string(path) + ".part";
    {
        std::ofstream out(part, std::ios::trunc);
        out << windows.dump(1);
    }
    std::rename(part.c_str(), path);
    return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint* /*argc*/, gchar*** /*argv*/) {
    // The program's own windows only: the processes it starts (the engine's
    // web processes among them) do not load the module.
    g_unsetenv("GTK_MODULES");
    g_timeout_add(50, answer_request, nullptr);
}
