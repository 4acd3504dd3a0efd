#pragma once
// How a family's permissions follow from its command names: "allow-" and
// "deny-" followed by the name with "_" turned into "-".

#include <span>
#include <string>
#include <string_view>

#include "shell/acl/catalogue.h"

namespace qv::shell::acl {

std::string allow_identifier(std::string_view command);
std::string deny_identifier(std::string_view command);

// Adds the two entries of each command (the identifier rule) to `manifest`.
void add_command_entries(PermissionManifest& manifest, std::span<const std::string_view> commands);

// The group "default" (empty description) of the "allow-" entries of
// `commands`, in the order given.
PermissionGroup default_group_of(std::span<const std::string_view> commands);

}  // namespace qv::shell::acl
