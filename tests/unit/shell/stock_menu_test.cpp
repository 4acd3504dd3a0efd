// The stock menu bar: which menus and items, their mnemonics and shortcuts,
// and that every window the shell builds is given it.

#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shell/stock_menu.h"
#include "shell_fixture.h"

namespace qv::shell {
namespace {

// SemVer::parse(...).value() means every version string a test passes here must parse.
PackageIdentity package(std::string name, std::string version) {
    PackageIdentity identity;
    identity.product_name = std::move(name);
    identity.version = SemVer::parse(version).value();
    return identity;
}

// Titles as they are shown: each menu's title with its mnemonic marks taken out, in bar order.
std::vector<std::string> shown_titles(const MenuBar& bar) {
    std::vector<std::string> titles;
    for (const Menu& menu : bar.menus) titles.push_back(shown_label(menu.title));
    return titles;
}

// Returns the first item with that action, scanning menus in bar order, so close_window finds the
// File menu's item before the Window menu's. Returns nullptr when no item matches, which the
// callers assert against.
const MenuItem* find_item(const MenuBar& bar, MenuAction action) {
    for (const Menu& menu : bar.menus)
        for (const MenuItem& item : menu.items)
            if (item.action == action) return &item;
    return nullptr;
}

TEST(StockMenu, AnApplicationMenuNamedAfterTheProductThenTheFiveStockMenus) {
    const MenuBar bar = stock_menu_bar(package("Quorvanta", "0.1.0"));
    EXPECT_EQ(shown_titles(bar), (std::vector<std::string>{"Quorvanta", "File", "Edit", "View", "Window", "Help"}));
    EXPECT_EQ(bar.product_name, "Quorvanta");
    EXPECT_EQ(bar.version, "0.1.0");

    // One list per menu, in bar order: index m here must match bar.menus[m], which the size check
    // below makes safe to index.
    const std::vector<std::vector<std::pair<std::string, MenuAction>>> items = {
        {{"_About Quorvanta", MenuAction::about}, {"_Quit", MenuAction::quit}},
        {{"_Close Window", MenuAction::close_window}},
        {{"_Undo", MenuAction::undo},
         {"_Redo", MenuAction::redo},
         {"Cu_t", MenuAction::cut},
         {"_Copy", MenuAction::copy},
         {"_Paste", MenuAction::paste},
         {"Select _All", MenuAction::select_all}},
        {{"_Full Screen", MenuAction::full_screen}},
        {{"Mi_nimise", MenuAction::minimise}, {"Ma_ximise", MenuAction::maximise}, {"_Close", MenuAction::close_window}},
        {{"_About Quorvanta", MenuAction::about}},
    };
    ASSERT_EQ(bar.menus.size(), items.size());
    for (std::size_t m = 0; m < items.size(); ++m) {
        std::vector<std::pair<std::string, MenuAction>> got;
        for (const MenuItem& item : bar.menus[m].items) got.emplace_back(item.label, item.action);
        EXPECT_EQ(got, items[m]) << bar.menus[m].title;
    }
}

TEST(StockMenu, TheProductNameAndVersionComeFromThePackage) {
    // The underscore in "My_Tool" is doubled so it shows literally, and a mark goes in front of
    // the name: "_My__Tool", which shown_label turns back into "My_Tool".
    const MenuBar bar = stock_menu_bar(package("My_Tool", "2.3.4-beta.1"));
    EXPECT_EQ(bar.menus.front().title, "_My__Tool");
    EXPECT_EQ(shown_label(bar.menus.front().title), "My_Tool");
    EXPECT_EQ(shown_label(find_item(bar, MenuAction::about)->label), "About My_Tool");
    EXPECT_EQ(bar.product_name, "My_Tool");
    EXPECT_EQ(bar.version, "2.3.4-beta.1");
}

TEST(StockMenu, TheUsualShortcutsTheEditingKeysGoToThePageFirst) {
    const MenuBar bar = stock_menu_bar(package("Quorvanta", "0.1.0"));
    struct Case {
        MenuAction action;
        Shortcut shortcut;
    };
    const Case cases[] = {
        {MenuAction::quit, {control, "q", KeyFirst::menu}},
        {MenuAction::close_window, {control, "w", KeyFirst::menu}},
        {MenuAction::undo, {control, "z", KeyFirst::page}},
        {MenuAction::redo, {control | shift, "z", KeyFirst::page}},
        {MenuAction::cut, {control, "x", KeyFirst::page}},
        {MenuAction::copy, {control, "c", KeyFirst::page}},
        {MenuAction::paste, {control, "v", KeyFirst::page}},
        {MenuAction::select_all, {control, "a", KeyFirst::page}},
        {MenuAction::full_screen, {no_modifier, "F11", KeyFirst::menu}},
    };
    for (const Case& c : cases) {
        const MenuItem* item = find_item(bar, c.action);
        ASSERT_TRUE(item);
        ASSERT_TRUE(item->shortcut) << item->label;
        EXPECT_EQ(*item->shortcut, c.shortcut) << item->label;
    }
    // No key is taken twice, and each menu's mnemonics are its own.
    std::set<std::pair<int, std::string>> keys;
    for (const Menu& menu : bar.menus) {
        // The mnemonic is the character after the first '_', lowercased, so "Cu_t" gives 't'. Each
        // label must have one, and no two items in the same menu may share it.
        std::set<char> mnemonics;
        for (const MenuItem& item : menu.items) {
            if (item.shortcut) {
                EXPECT_TRUE(keys.emplace(item.shortcut->modifiers, item.shortcut->key).second) << item.label;
            }
            const auto mark = item.label.find('_');
            ASSERT_NE(mark, std::string::npos) << item.label;
            EXPECT_TRUE(mnemonics.insert(char(std::tolower(item.label[mark + 1]))).second) << item.label;
        }
    }
}

TEST(StockMenu, LabelsShowWithoutTheirMnemonicMarks) {
    // A doubled underscore is a literal one ("a__b" shows "a_b"), "___x" is a literal pair
    // followed by a mark ("_x"), and a trailing mark is dropped ("end_" shows "end").
    const std::pair<std::string, std::string> cases[] = {
        {"_File", "File"}, {"Cu_t", "Cut"}, {"a__b", "a_b"}, {"___x", "_x"}, {"end_", "end"}, {"", ""},
    };
    for (const auto& [label, shown] : cases) EXPECT_EQ(shown_label(label), shown) << label;
    // menu_label_text doubles each underscore so that a plain text shows unchanged once
    // shown_label is applied.
    EXPECT_EQ(menu_label_text("a_b__c"), "a__b____c");
    EXPECT_EQ(shown_label(menu_label_text("a_b__c")), "a_b__c");
}

TEST(StockMenu, EveryWindowTheShellBuildsCarriesIt) {
    AppContext context = testing::context_granting({});
    context.package = package("Quorvanta", "0.1.0");
    testing::TestShell shell(std::move(context));
    // Both the main window and a second label are built, so the bar comes from the shell's own
    // building and not from one special window.
    for (const std::string label : {"main", "win-1"}) {
        ASSERT_TRUE(WindowBuilder(shell.handle(), label, EmbeddedPage{"index.html"}).build());
        const auto window = shell.fake->window(label);
        ASSERT_TRUE(window);
        // The fake backend records each window's bar, which must equal the stock bar built from
        // the package held in the shell's context.
        EXPECT_EQ(window->menu_bar, stock_menu_bar(shell.handle().context().package)) << label;
        EXPECT_EQ(window->menu_bar.version, "0.1.0");
    }
}

}  // namespace
}  // namespace qv::shell
