#pragma once
// The built-in permission model: the application's own manifest, the two
// capabilities, and the catalogue and grant table that the application
// context carries.

#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "shell/acl/capability.h"
#include "shell/acl/catalogue.h"
#include "shell/acl/grant_table.h"

namespace qv::config {

inline constexpr std::string_view app_acl_key = "__app-acl__";

// "__app-acl__": an allow and a deny entry for each page command of the
// program (the router's table in src/commands.cpp names the same), no groups.
shell::acl::PermissionManifest app_acl_manifest();

// "local", then "remote-app"; the remote one covers pages of `service_origin`.
std::vector<shell::acl::CapabilitySpec> capabilities(std::string_view service_origin);

// The application's manifest and the shell's, in key order.
shell::acl::Catalogue permission_catalogue();

// The capabilities resolved against the catalogue. Fails when the origin is
// not a valid URL-pattern constructor string.
Result<shell::acl::GrantTable> grant_table(const shell::acl::Catalogue& catalogue, std::string_view service_origin);
Result<shell::acl::GrantTable> grant_table(std::string_view service_origin);

}  // namespace qv::config
