#pragma once
// The resolved grants: for each command key, the ways in which it may be
// called. Built once at start-up; consulted by the page bridge on every call.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/glob/glob.h"
#include "base/url_pattern/url_pattern.h"

namespace qv::shell::acl {

struct RemotePattern {
    std::shared_ptr<const UrlPattern> pattern;
    std::string source_text;
};

struct LocalContent {};
struct RemoteContent {
    RemotePattern pattern;
};
using ContentOrigin = std::variant<LocalContent, RemoteContent>;

struct CommandGrant {
    ContentOrigin content_origin;
    std::vector<Glob> window_globs;
    std::vector<Glob> webview_globs;
    std::optional<std::uint64_t> scope_id;
};

struct ScopeValues {
    std::vector<nlohmann::json> allow;
    std::vector<nlohmann::json> deny;
};

struct GrantTable {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<std::uint64_t, ScopeValues> command_scopes;
    std::map<std::string, ScopeValues> global_scopes;
    bool check_app_commands = true;
};

}  // namespace qv::shell::acl
