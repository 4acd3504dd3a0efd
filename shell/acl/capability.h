#pragma once
// A capability: which windows, which kinds of page and which permissions of
// the catalogue. A build-time input; only the grant table it produces lives on.

#include <string>
#include <vector>

namespace qv::shell::acl {

struct CapabilitySpec {
    std::string identifier;
    std::vector<std::string> window_globs;
    bool allow_local = false;
    std::vector<std::string> remote_patterns;  // URL-pattern constructor strings
    std::vector<std::string> permissions;      // references into the catalogue
};

}  // namespace qv::shell::acl
