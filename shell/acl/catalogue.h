#pragma once
// The permission catalogue: every permission the configuration knows, filed by
// command family. Read-only after start-up.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qv::shell::acl {

struct PermissionEntry {
    std::string identifier;
    std::optional<std::string> description;
    std::vector<std::string> allow_commands;
    std::vector<std::string> deny_commands;
    std::optional<std::vector<nlohmann::json>> scope_allow;
    std::optional<std::vector<nlohmann::json>> scope_deny;
    std::optional<std::vector<std::uint8_t>> platforms;
};

struct PermissionGroup {
    std::string identifier;
    std::string description;
    std::vector<std::string> members;  // entry identifiers, or "manifest:group"
};

struct PermissionManifest {
    std::optional<PermissionGroup> default_set;
    std::map<std::string, PermissionEntry> permissions;  // byte order
    std::map<std::string, PermissionGroup> groups;
};

// Manifest key -> manifest, in byte order ("__app-acl__" first).
using Catalogue = std::map<std::string, PermissionManifest>;

}  // namespace qv::shell::acl
