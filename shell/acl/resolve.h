#pragma once
// Resolution of permission references against the catalogue: a group stands
// for its members (recursively), an entry for itself; each command an entry
// allows or denies becomes a command key.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "shell/acl/catalogue.h"

namespace qv::shell::acl {

// A reference split at its last ":" into a manifest key and an identifier;
// a reference without ":" names `own_manifest`.
struct PermissionRef {
    std::string_view manifest;
    std::string_view identifier;
};
PermissionRef split_reference(std::string_view reference, std::string_view own_manifest);

// The key under which a page calls `command` of `manifest`: the bare name in
// the application's manifest, else "plugin:" + family + "|" + command, where
// the family is the manifest key without a leading "core:".
std::string command_key(std::string_view manifest, std::string_view command, std::string_view app_manifest);

enum class Verdict : std::uint8_t { allow, deny };

// Calls `on_command(key, verdict)` for every command of every entry that
// `reference` reaches, in stored order. Fails on a reference to nothing and
// on groups that name each other in a circle.
using CommandSink = std::function<void(const std::string& key, Verdict verdict)>;
Result<void> resolve_reference(const Catalogue& catalogue, std::string_view reference,
                               std::string_view own_manifest, std::string_view app_manifest,
                               const CommandSink& on_command);

}  // namespace qv::shell::acl
