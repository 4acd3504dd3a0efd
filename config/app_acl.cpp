#include "config/permissions.h"

#include "shell/acl/permission_rule.h"

namespace qv::config {

namespace {

// The program's page commands, by name; the router (src/commands.cpp) answers
// the same names, which a unit test holds them to.
constexpr std::string_view page_commands[] = {
    "desktop_info", "desktop_notify", "desktop_open_external", "desktop_reload_remote", "desktop_set_badge"};

}  // namespace

shell::acl::PermissionManifest app_acl_manifest() {
    shell::acl::PermissionManifest manifest;
    shell::acl::add_command_entries(manifest, page_commands);
    return manifest;
}

}  // namespace qv::config
