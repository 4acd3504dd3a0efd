/*
 * Derives a command family's permission entries and default group from its command names, so each
 * command gets one allow entry and one deny entry that name only that command.
 */
#include "shell/acl/permission_rule.h"

#include <algorithm>

namespace qv::shell::acl {

namespace {

std::string prefixed_identifier(std::string_view prefix, std::string_view command) {
    std::string identifier(prefix);
    identifier += command;
    // Only the part after the prefix is rewritten, because the replace starts at the prefix's
    // size. For example, "set_app_theme" becomes "allow-set-app-theme".
    std::replace(identifier.begin() + static_cast<std::ptrdiff_t>(prefix.size()), identifier.end(), '_', '-');
    return identifier;
}

}  // namespace

std::string allow_identifier(std::string_view command) { return prefixed_identifier("allow-", command); }
std::string deny_identifier(std::string_view command) { return prefixed_identifier("deny-", command); }

void add_command_entries(PermissionManifest& manifest, std::span<const std::string_view> commands) {
    for (std::string_view command : commands) {
        PermissionEntry allow;
        allow.identifier = allow_identifier(command);
        allow.allow_commands = {std::string(command)};
        // emplace keeps the first entry under an identifier. A command listed twice, or two names
        // that differ only by "_" versus "-", therefore produce a single entry that holds the
        // first command.
        manifest.permissions.emplace(allow.identifier, std::move(allow));

        PermissionEntry deny;
        deny.identifier = deny_identifier(command);
        deny.deny_commands = {std::string(command)};
        manifest.permissions.emplace(deny.identifier, std::move(deny));
    }
}

PermissionGroup default_group_of(std::span<const std::string_view> commands) {
    PermissionGroup group;
    group.identifier = "default";
    for (std::string_view command : commands) group.members.push_back(allow_identifier(command));
    return group;
}

}  // namespace qv::shell::acl
