#pragma once
// The table the tests judge, and the keys it must hold, written out
// independently of the code that builds it.

#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "config/permissions.h"

namespace qv::test {

// The origin the tests build the table for.
inline constexpr std::string_view service_origin = "https://service.example";

// The table as the application builds it, once.
inline const shell::acl::GrantTable& service_table() {
    static const shell::acl::GrantTable built = [] {
        auto table = config::grant_table(service_origin);
        EXPECT_TRUE(table) << (table ? "" : table.error());
        return table ? std::move(*table) : shell::acl::GrantTable{};
    }();
    return built;
}

inline constexpr std::string_view app_keys[] = {
    "desktop_info", "desktop_notify", "desktop_open_external", "desktop_reload_remote", "desktop_set_badge"};

// The four application commands every service page and every popup may call.
inline constexpr std::string_view page_keys[] = {
    "desktop_info", "desktop_notify", "desktop_open_external", "desktop_set_badge"};

struct FamilyKeys {
    std::string_view family;
    std::vector<std::string_view> commands;
};

inline const std::vector<FamilyKeys>& core_family_keys() {
    static const std::vector<FamilyKeys> families = {
        {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "shell_version",
                 "supports_multiple_windows", "version"}},
        {"event", {"emit", "emit_to", "listen", "unlisten"}},
        {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
        {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                  "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                  "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                  "set_text", "text"}},
        {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
                  "resolve_directory"}},
        {"resources", {"close"}},
        {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                  "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                  "set_visible"}},
        {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
        {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                    "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                    "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                    "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                    "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier", "theme",
                    "title"}},
    };
    return families;
}

// "plugin:" + family + "|" + command, family by family.
inline std::vector<std::string> core_keys() {
    std::vector<std::string> keys;
    for (const FamilyKeys& family : core_family_keys())
        for (std::string_view command : family.commands)
            keys.push_back("plugin:" + std::string(family.family) + "|" + std::string(command));
    return keys;
}

// The application keys, then the built-in ones: byte order of the whole table.
inline std::vector<std::string> table_keys() {
    std::vector<std::string> keys(std::begin(app_keys), std::end(app_keys));
    for (std::string& key : core_keys()) keys.push_back(std::move(key));
    return keys;
}

}  // namespace qv::test
