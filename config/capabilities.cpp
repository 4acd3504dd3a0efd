/*
 * Declares the program's two capabilities for a service origin. "local" serves the "main" window's
 * local content only. "remote-app" also admits pages matching the service origin in "main" and any
 * "win-*" window.
 */
#include "config/permissions.h"

#include <string>

namespace qv::config {

std::vector<shell::acl::CapabilitySpec> capabilities(std::string_view service_origin) {
    std::vector<shell::acl::CapabilitySpec> specs;
    specs.push_back({
        .identifier = "local",
        .window_globs = {"main"},
        .allow_local = true,
        .remote_patterns = {},
        .permissions = {"core:default", "allow-desktop-info", "allow-desktop-reload-remote"},
    });
    // Only this capability carries a remote pattern, which is the origin string as given.
    specs.push_back({
        .identifier = "remote-app",
        .window_globs = {"main", "win-*"},
        .allow_local = true,
        .remote_patterns = {std::string(service_origin)},
        .permissions = {"allow-desktop-info", "allow-desktop-notify", "allow-desktop-open-external",
                        "allow-desktop-set-badge"},
    });
    return specs;
}

}  // namespace qv::config
