/*
 * Builds the stock menu bar as plain data and turns labels between plain text and mnemonic form.
 * menu_label_text makes the product name safe to put in a label, and shown_label strips a label
 * back to what the user reads.
 */
#include "shell/stock_menu.h"

namespace qv::shell {

namespace {

// menu_key marks window keys that the menu sees first; page_key marks editing keys that the web
// view sees first.
Shortcut menu_key(std::uint8_t modifiers, std::string key) { return {modifiers, std::move(key), KeyFirst::menu}; }
Shortcut page_key(std::uint8_t modifiers, std::string key) { return {modifiers, std::move(key), KeyFirst::page}; }

}  // namespace

// For example, "my_app" becomes "my__app", so no letter of the product name turns into a mnemonic.
std::string menu_label_text(const std::string& text) {
    std::string label;
    for (char c : text) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

// For example, "Cu_t" shows "Cut", and "my__app" shows "my_app".
std::string shown_label(const std::string& label) {
    std::string shown;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // "_x" shows "x", "__" shows "_"; a "_" at the end shows nothing.
        if (label[i] == '_' && ++i == label.size()) break;
        shown += label[i];
    }
    return shown;
}

MenuBar stock_menu_bar(const PackageIdentity& package) {
    // The application menu's title adds a "_" in front of the escaped name, so the name's first
    // letter becomes the mnemonic. The same about label is used again under Help.
    const std::string name = menu_label_text(package.product_name);
    const std::string about = "_About " + name;
    MenuBar bar;
    bar.product_name = package.product_name;
    bar.version = package.version.to_string();
    // separator_before is set on Quit, Cut, Select All and Close, so each starts a new group in
    // its menu.
    bar.menus = {
        {"_" + name,
         {
             {about, MenuAction::about, std::nullopt, false},
             {"_Quit", MenuAction::quit, menu_key(control, "q"), true},
         }},
        {"_File", {{"_Close Window", MenuAction::close_window, menu_key(control, "w"), false}}},
        {"_Edit",
         {
             {"_Undo", MenuAction::undo, page_key(control, "z"), false},
             {"_Redo", MenuAction::redo, page_key(control | shift, "z"), false},
             {"Cu_t", MenuAction::cut, page_key(control, "x"), true},
             {"_Copy", MenuAction::copy, page_key(control, "c"), false},
             {"_Paste", MenuAction::paste, page_key(control, "v"), false},
             {"Select _All", MenuAction::select_all, page_key(control, "a"), true},
         }},
        {"_View", {{"_Full Screen", MenuAction::full_screen, menu_key(no_modifier, "F11"), false}}},
        {"_Window",
         {
             {"Mi_nimise", MenuAction::minimise, std::nullopt, false},
             {"Ma_ximise", MenuAction::maximise, std::nullopt, false},
             {"_Close", MenuAction::close_window, std::nullopt, true},
         }},
        // Where desktop programs on this platform look for it.
        {"_Help", {{about, MenuAction::about, std::nullopt, false}}},
    };
    return bar;
}

}  // namespace qv::shell
