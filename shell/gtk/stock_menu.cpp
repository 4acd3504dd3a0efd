// The shell's stock menu bar (shell/stock_menu.h) as GTK widgets, and what
// its items do to the window that holds it.

#include <utility>
#include <vector>

#include "shell/core.h"
#include "shell/gtk/gtk_parts.h"
#include "shell/stock_menu.h"

namespace qv::shell::gtk {

namespace {

// A GDK key value with its modifiers, as built from a menu item's shortcut and compared against
// key presses in is_page_key.
struct Key {
    guint keyval = 0;
    GdkModifierType modifiers = GdkModifierType(0);
};

// What the items act on; owned by the window.
struct MenuTarget {
    Core* core = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    std::vector<Key> page_keys;  // the shortcuts the page sees first
};

// Each menu item keeps its MenuAction as an int under this key, so one activate handler can serve
// every item.
constexpr const char* action_key = "qv-menu-action";

// Only control and shift are mapped; any other bit is dropped, so control|shift becomes
// GDK_CONTROL_MASK|GDK_SHIFT_MASK.
GdkModifierType gdk_modifiers(std::uint8_t modifiers) {
    int mask = 0;
    if (modifiers & control) mask |= GDK_CONTROL_MASK;
    if (modifiers & shift) mask |= GDK_SHIFT_MASK;
    return GdkModifierType(mask);
}

// Any response, the close button's included, destroys the dialog; nothing else holds it.
void on_about_response(GtkDialog* dialog, gint /*response*/, gpointer /*data*/) {
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A new modal dialog on each call, kept above the target's window and destroyed with it; the
// dialog holds the logo itself, so the pixbuf's own reference is dropped once set.
void show_about(const MenuTarget& target) {
    const MenuBar& bar = target.core->menu_bar();
    GtkWidget* dialog = gtk_about_dialog_new();
    auto* about = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(about, bar.product_name.c_str());
    gtk_about_dialog_set_version(about, bar.version.c_str());
    if (GdkPixbuf* mark = window_icon_pixbuf(target.core->context().default_window_icon)) {
        gtk_about_dialog_set_logo(about, mark);
        g_object_unref(mark);
    }
    gtk_window_set_transient_for(GTK_WINDOW(dialog), target.window);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response", G_CALLBACK(on_about_response), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

// A window not yet realized has no GdkWindow and counts as not full screen, so the toggle then
// makes it full screen.
bool is_full_screen(GtkWindow* window) {
    GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(window));
    return native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN);
}

// Editing commands go to the window's web view whether or not it has focus; full screen and
// maximise toggle from the window's present state.
void carry_out(const MenuTarget& target, MenuAction action) {
    GtkWindow* window = target.window;
    switch (action) {
        case MenuAction::about: return show_about(target);
        case MenuAction::quit: return target.core->backend().quit();
        // Asks as the title bar's close button does (delete-event first).
        case MenuAction::close_window: return gtk_window_close(window);
        case MenuAction::undo: return webkit_web_view_execute_editing_command(target.view, WEBKIT_EDITING_COMMAND_UNDO);
        case MenuAction::redo: return webkit_web_view_execute_editing_command(target.view, WEBKIT_EDITING_COMMAND_REDO);
        case MenuAction::cut: return webkit_web_view_execute_editing_command(target.view, WEBKIT_EDITING_COMMAND_CUT);
        case MenuAction::copy: return webkit_web_view_execute_editing_command(target.view, WEBKIT_EDITING_COMMAND_COPY);
        case MenuAction::paste:
            return webkit_web_view_execute_editing_command(target.view, WEBKIT_EDITING_COMMAND_PASTE);
        case MenuAction::select_all:
            return webkit_web_view_execute_editing_command(target.view, WEBKIT_EDITING_COMMAND_SELECT_ALL);
        case MenuAction::full_screen:
            return is_full_screen(window) ? gtk_window_unfullscreen(window) : gtk_window_fullscreen(window);
        case MenuAction::minimise: return gtk_window_iconify(window);
        case MenuAction::maximise:
            return gtk_window_is_maximized(window) ? gtk_window_unmaximize(window) : gtk_window_maximize(window);
    }
}

void on_activate(GtkMenuItem* item, gpointer data) {
    const auto action = MenuAction(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), action_key)));
    carry_out(*static_cast<MenuTarget*>(data), action);
}

// The key press is lowered and masked the way its Key was built: Ctrl+Shift+Z arrives as keyval Z
// with state CONTROL|SHIFT|MOD2, becomes z with CONTROL|SHIFT, and matches a Key{z,
// CONTROL|SHIFT}.
bool is_page_key(const MenuTarget& target, const GdkEventKey* event) {
    const auto modifiers = GdkModifierType(event->state & gtk_accelerator_get_default_mod_mask());
    const guint keyval = gdk_keyval_to_lower(event->keyval);
    for (const Key& key : target.page_keys)
        if (key.keyval == keyval && key.modifiers == modifiers) return true;
    return false;
}

// GTK offers a window's keys to its accelerators before the focused widget.
// For the page's editing keys the web view goes first; the engine hands a
// key it did not use back to the window, and then the menu acts on it.
gboolean on_key_press(GtkWidget* /*window*/, GdkEventKey* event, gpointer data) {
    const auto& target = *static_cast<MenuTarget*>(data);
    // Any other key, or any key while focus is elsewhere, returns FALSE so GTK's default order
    // runs: accelerators first, then the focused widget.
    if (gtk_window_get_focus(target.window) != GTK_WIDGET(target.view) || !is_page_key(target, event)) return FALSE;
    // The web view gets the key first; only a key it did not use goes on to the window's
    // accelerators, and returning TRUE stops the default handler from acting on it a second time.
    if (gtk_window_propagate_key_event(target.window, event)) return TRUE;
    return gtk_window_activate_key(target.window, event);
}

// Runs when the window drops its data, so the target lasts as long as the handlers that point at
// it.
void delete_target(gpointer data) { delete static_cast<MenuTarget*>(data); }

GtkWidget* build_item(const MenuItem& item, GtkAccelGroup* accelerators, MenuTarget& target) {
    GtkWidget* entry = gtk_menu_item_new_with_mnemonic(item.label.c_str());
    g_object_set_data(G_OBJECT(entry), action_key, GINT_TO_POINTER(int(item.action)));
    g_signal_connect(entry, "activate", G_CALLBACK(on_activate), &target);
    if (!item.shortcut) return entry;
    // The shortcut's key is looked up by its GDK name.
    const Key key{gdk_keyval_from_name(item.shortcut->key.c_str()), gdk_modifiers(item.shortcut->modifiers)};
    // An unknown name gives GDK_KEY_VoidSymbol; the item then stays in the menu with no
    // accelerator.
    if (key.keyval == GDK_KEY_VoidSymbol) return entry;
    gtk_widget_add_accelerator(entry, "activate", accelerators, key.keyval, key.modifiers, GTK_ACCEL_VISIBLE);
    // Recorded only once the accelerator is in place, so is_page_key never matches a key the menu
    // does not have.
    if (item.shortcut->first == KeyFirst::page) target.page_keys.push_back(key);
    return entry;
}

}  // namespace

GtkWidget* build_stock_menu_bar(Core& core, GtkWindow* window, WebKitWebView* view) {
    // The window owns the target; every item's activate handler and the key-press handler hold
    // this same pointer.
    auto* target = new MenuTarget{&core, window, view, {}};
    g_object_set_data_full(G_OBJECT(window), "qv-menu-target", target, delete_target);

    // One accelerator group for all menus, set on each submenu so its items show their shortcuts.
    GtkAccelGroup* accelerators = gtk_accel_group_new();
    GtkWidget* bar = gtk_menu_bar_new();
    for (const Menu& menu : core.menu_bar().menus) {
        GtkWidget* title = gtk_menu_item_new_with_mnemonic(menu.title.c_str());
        GtkWidget* items = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
        for (const MenuItem& item : menu.items) {
            if (item.separator_before) gtk_menu_shell_append(GTK_MENU_SHELL(items), gtk_separator_menu_item_new());
            gtk_menu_shell_append(GTK_MENU_SHELL(items), build_item(item, accelerators, *target));
        }
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), items);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
    }
    gtk_window_add_accel_group(window, accelerators);
    // The window holds its own reference to the group after it is added.
    g_object_unref(accelerators);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), target);
    return bar;
}

}  // namespace qv::shell::gtk
