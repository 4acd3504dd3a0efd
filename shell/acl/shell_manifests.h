#pragma once
// The permission manifests of the window shell and its plugins: "core", its
// nine built-in families and the deep-link, notification, opener, process and
// updater plugins. The application's own manifest lives with its configuration.

#include <span>
#include <string_view>

#include "shell/acl/catalogue.h"

namespace qv::shell::acl {

// The shell's own version command in the "core:app" family.
inline constexpr std::string_view shell_version_command = "shell_version";

// The opener's entry that carries its default URL scopes and no command.
inline constexpr std::string_view opener_default_urls = "allow-default-urls";

// One command family: its default group's commands in stored order, then the
// remaining commands in byte order.
struct CommandFamily {
    std::string_view key;
    std::span<const std::string_view> default_commands;
    std::span<const std::string_view> further_commands;
};

// The fourteen families, in key order.
std::span<const CommandFamily> shell_command_families();

// The manifest "core": no entries, a default group of the nine families'
// default groups.
PermissionManifest core_manifest();

// A family's manifest by the identifier rule; the opener's also holds
// "allow-default-urls" at the end of its default group.
PermissionManifest family_manifest(const CommandFamily& family);

// "core" and the fourteen family manifests, added to `catalogue`.
void add_shell_manifests(Catalogue& catalogue);

}  // namespace qv::shell::acl
