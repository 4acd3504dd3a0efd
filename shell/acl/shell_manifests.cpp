/*
 * Declares the shell's command families as fixed tables of default and further command names. It
 * builds one manifest per family, plus a "core" manifest whose default group gathers the nine
 * "core:" families' defaults. Each family manifest holds an allow and a deny entry for every
 * command in both lists. Its "default" group lists only the allow entries of the default commands.
 * The opener manifest also gains a URL-scope entry that joins its default group.
 * add_shell_manifests puts all of these into a catalogue.
 */
#include "shell/acl/shell_manifests.h"

#include <array>
#include <string>

#include "shell/acl/permission_rule.h"

namespace qv::shell::acl {

namespace {

using Names = std::string_view;

// These names make up the family's "default" group, so granting "core:app:default" allows all of
// them.
constexpr Names app_default[] = {
    "version", "name", shell_version_command, "identifier", "bundle_type", "register_listener",
    "remove_listener", "supports_multiple_windows"};
// Further commands get entries but stay out of the default group, so a capability must name each
// one, for example "core:app:allow-app-hide".
constexpr Names app_further[] = {
    "app_hide", "app_show", "default_window_icon", "fetch_data_store_identifiers", "remove_data_store",
    "set_app_theme", "set_dock_visibility"};

constexpr Names event_default[] = {"listen", "unlisten", "emit", "emit_to"};

constexpr Names image_default[] = {"new", "from_bytes", "from_path", "rgba", "size"};

// Names such as "new" and "set_icon" recur in other families. Their command keys stay distinct
// because each key carries its family, as in "plugin:menu|new" and "plugin:tray|new".
constexpr Names menu_default[] = {
    "new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
    "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled",
    "set_accelerator", "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked",
    "set_checked", "set_icon"};

constexpr Names path_default[] = {
    "resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"};

constexpr Names resources_default[] = {"close"};

constexpr Names tray_default[] = {
    "new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
    "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"};

constexpr Names webview_default[] = {
    "get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"};
constexpr Names webview_further[] = {
    "clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
    "set_webview_auto_resize", "set_webview_background_color", "set_webview_focus", "set_webview_position",
    "set_webview_size", "set_webview_zoom", "webview_close", "webview_hide", "webview_show"};

constexpr Names window_default[] = {
    "get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
    "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title",
    "current_monitor", "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position",
    "theme", "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"};
constexpr Names window_further[] = {
    "center", "close", "create", "destroy", "hide", "maximize", "minimize", "request_user_attention",
    "set_always_on_bottom", "set_always_on_top", "set_background_color", "set_badge_count",
    "set_badge_label", "set_closable", "set_content_protected", "set_cursor_grab", "set_cursor_icon",
    "set_cursor_position", "set_cursor_visible", "set_decorations", "set_effects", "set_enabled",
    "set_focus", "set_focusable", "set_fullscreen", "set_icon", "set_ignore_cursor_events", "set_max_size",
    "set_maximizable", "set_min_size", "set_minimizable", "set_overlay_icon", "set_position",
    "set_progress_bar", "set_resizable", "set_shadow", "set_simple_fullscreen", "set_size",
    "set_size_constraints", "set_skip_taskbar", "set_theme", "set_title", "set_title_bar_style",
    "set_visible_on_all_workspaces", "show", "start_dragging", "start_resize_dragging", "toggle_maximize",
    "unmaximize", "unminimize"};

constexpr Names deep_link_default[] = {"get_current"};
constexpr Names deep_link_further[] = {"is_registered", "register", "unregister"};

// With no further list, every notification command's allow entry is in the default group.
constexpr Names notification_default[] = {
    "is_permission_granted", "request_permission", "notify", "register_action_types", "register_listener",
    "cancel", "get_pending", "remove_active", "get_active", "check_permissions", "show", "batch",
    "list_channels", "delete_channel", "create_channel", "permission_state"};

constexpr Names opener_default[] = {"open_url", "reveal_item_in_dir"};
constexpr Names opener_further[] = {"open_path"};

constexpr Names process_default[] = {"exit", "restart"};

constexpr Names updater_default[] = {"check", "download", "install", "download_and_install"};

// Each key becomes the manifest key in the catalogue. For "core:" keys, command_key drops that
// prefix, so "core:window" commands are called as "plugin:window|…". A family given {} for its
// further list gets entries for its defaults only.
constexpr std::array families{
    CommandFamily{"core:app", app_default, app_further},
    CommandFamily{"core:event", event_default, {}},
    CommandFamily{"core:image", image_default, {}},
    CommandFamily{"core:menu", menu_default, {}},
    CommandFamily{"core:path", path_default, {}},
    CommandFamily{"core:resources", resources_default, {}},
    CommandFamily{"core:tray", tray_default, {}},
    CommandFamily{"core:webview", webview_default, webview_further},
    CommandFamily{"core:window", window_default, window_further},
    CommandFamily{"deep-link", deep_link_default, deep_link_further},
    CommandFamily{"notification", notification_default, {}},
    CommandFamily{"opener", opener_default, opener_further},
    CommandFamily{"process", process_default, {}},
    CommandFamily{"updater", updater_default, {}},
};

// The core default group names the nine families' default groups in this
// order (not key order).
constexpr Names core_default_members[] = {
    "core:path:default", "core:event:default", "core:window:default", "core:webview:default",
    "core:app:default", "core:image:default", "core:resources:default", "core:menu:default",
    "core:tray:default"};

// Each pattern becomes one scope_allow value of the opener's default-URL entry, in the form
// {"url": pattern}.
constexpr Names opener_default_url_scopes[] = {"mailto:*", "tel:*", "http://*", "https://*"};

// Requires manifest.default_set to be set already, since it is dereferenced unchecked;
// family_manifest calls this only after assigning the default group.
void add_opener_default_urls(PermissionManifest& manifest) {
    PermissionEntry entry;
    entry.identifier = std::string(opener_default_urls);
    // The entry names no commands, so resolving it reports nothing to the command sink; only its
    // scope values carry meaning.
    entry.scope_allow.emplace();
    for (std::string_view url : opener_default_url_scopes)
        entry.scope_allow->push_back(nlohmann::json{{"url", url}});
    manifest.permissions.emplace(entry.identifier, std::move(entry));
    // This is appended after the allow identifiers, so it is the last member of the opener's
    // default group.
    manifest.default_set->members.emplace_back(opener_default_urls);
}

}  // namespace

// The span refers to the static array and stays valid for the whole run.
std::span<const CommandFamily> shell_command_families() { return families; }

// The core manifest has no entries of its own. Its default group holds only fully qualified
// references, so resolving "core:default" expands into the nine family defaults in the listed
// order.
PermissionManifest core_manifest() {
    PermissionManifest manifest;
    manifest.default_set.emplace();
    manifest.default_set->identifier = "default";
    manifest.default_set->members.assign(std::begin(core_default_members), std::end(core_default_members));
    return manifest;
}

PermissionManifest family_manifest(const CommandFamily& family) {
    PermissionManifest manifest;
    // The entries sit in a std::map and so come out in byte order; only the default group keeps
    // the order of the list.
    add_command_entries(manifest, family.default_commands);
    add_command_entries(manifest, family.further_commands);
    manifest.default_set = default_group_of(family.default_commands);
    // Only the family whose key is exactly "opener" gets the URL-scope entry.
    if (family.key == "opener") add_opener_default_urls(manifest);
    return manifest;
}

void add_shell_manifests(Catalogue& catalogue) {
    // "core" sorts before every "core:…" key. Because emplace leaves any existing key untouched,
    // an earlier manifest under one of these keys is kept.
    catalogue.emplace("core", core_manifest());
    for (const CommandFamily& family : families) catalogue.emplace(std::string(family.key), family_manifest(family));
}

}  // namespace qv::shell::acl
