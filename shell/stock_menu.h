#pragma once
// The menu bar the shell gives every window: an application menu named after
// the product, then "File", "Edit", "View", "Window" and "Help" with the
// desktop's usual items. Only the description lives here; each backend
// builds it with its toolkit and carries out the actions.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/app_context.h"

namespace qv::shell {

// What an item does. The window is the one whose menu bar holds the item.
enum class MenuAction : std::uint8_t {
    about,         // a small dialog with the product name, the version and the mark
    quit,          // ends the event loop: the program ends with status 0
    close_window,  // as the window's title bar close button does
    undo,
    redo,
    cut,
    copy,
    paste,
    select_all,
    full_screen,   // toggles
    minimise,
    maximise,      // toggles
};

enum ShortcutModifier : std::uint8_t {
    no_modifier = 0,
    control = 1 << 0,
    shift = 1 << 1,
};

// Who sees the key first. The page's editing keys (Ctrl+C in a text field,
// a page's own Ctrl+Z) reach the web view first, and the menu acts only on
// keys the page left alone; the window's own keys reach the menu first, so
// a busy or hostile page cannot keep the user from closing or quitting.
enum class KeyFirst : std::uint8_t { page, menu };

struct Shortcut {
    std::uint8_t modifiers = no_modifier;  // ShortcutModifier bits
    std::string key;                       // the X keysym name of the unshifted key: "q", "F11"
    KeyFirst first = KeyFirst::menu;
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

struct MenuItem {
    std::string label;  // "_" marks the mnemonic; "__" is a literal "_"
    MenuAction action = MenuAction::about;
    std::optional<Shortcut> shortcut;
    bool separator_before = false;
    friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

struct Menu {
    std::string title;  // with its mnemonic, as MenuItem::label
    std::vector<MenuItem> items;
    friend bool operator==(const Menu&, const Menu&) = default;
};

struct MenuBar {
    std::vector<Menu> menus;
    // What the about dialog shows.
    std::string product_name;
    std::string version;
    friend bool operator==(const MenuBar&, const MenuBar&) = default;
};

// The stock menu bar for the package: its product name and version.
MenuBar stock_menu_bar(const PackageIdentity& package);

// `text` as a menu label without a mnemonic: every "_" doubled.
std::string menu_label_text(const std::string& text);

// The label as it is shown: mnemonic marks removed, "__" as "_".
std::string shown_label(const std::string& label);

}  // namespace qv::shell
