/*
 * Assembles the catalogue from the application's manifest and the shell's, then resolves the
 * capabilities for a service origin into a grant table.
 */
#include "config/permissions.h"

#include <string>

#include "shell/acl/grant_table_builder.h"
#include "shell/acl/shell_manifests.h"

namespace qv::config {

shell::acl::Catalogue permission_catalogue() {
    shell::acl::Catalogue catalogue;
    catalogue.emplace(std::string(app_acl_key), app_acl_manifest());
    shell::acl::add_shell_manifests(catalogue);
    return catalogue;
}

Result<shell::acl::GrantTable> grant_table(const shell::acl::Catalogue& catalogue, std::string_view service_origin) {
    const auto specs = capabilities(service_origin);
    return shell::acl::build_grant_table(catalogue, specs, app_acl_key);
}

// Builds a fresh catalogue on every call; a caller that already holds one can pass it to the
// overload above instead.
Result<shell::acl::GrantTable> grant_table(std::string_view service_origin) {
    return grant_table(permission_catalogue(), service_origin);
}

}  // namespace qv::config
