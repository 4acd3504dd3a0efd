/*
 * Walks permission references through the catalogue. Resolver::resolve splits a reference into a
 * manifest and an identifier. A group is expanded by recursing into its members, with the group's
 * manifest as the default for bare names. An entry reports each allowed command, then each denied
 * one, to the sink under its command key. Nothing is stored here; the sink decides what each hit
 * means.
 */
#include "shell/acl/resolve.h"

namespace qv::shell::acl {

namespace {

// Deeper than any sensible nesting; past it the groups must form a circle.
constexpr int max_group_depth = 16;

const PermissionGroup* find_group(const PermissionManifest& manifest, std::string_view identifier) {
    // The default set is checked before the named groups, so it wins over a group in `groups` that
    // shares its identifier.
    if (manifest.default_set && manifest.default_set->identifier == identifier) return &*manifest.default_set;
    auto group = manifest.groups.find(std::string(identifier));
    return group == manifest.groups.end() ? nullptr : &group->second;
}

struct Resolver {
    const Catalogue& catalogue;
    std::string_view app_manifest;
    const CommandSink& on_command;

    Result<void> resolve(std::string_view reference, std::string_view own_manifest, int depth) const {
        // The top reference is at depth 0 and each group level adds one. A 17th nested level
        // therefore fails and is reported as a circle, even when no group repeats.
        if (depth > max_group_depth) return fail("permission groups nest in a circle at " + std::string(reference));
        const PermissionRef ref = split_reference(reference, own_manifest);
        auto manifest = catalogue.find(std::string(ref.manifest));
        if (manifest == catalogue.end()) return fail("unknown permission " + std::string(reference));

        // A group is tried before an entry, so an entry that shares a group's identifier is
        // unreachable through that reference.
        if (const PermissionGroup* group = find_group(manifest->second, ref.identifier)) {
            for (const std::string& member : group->members)
                if (auto done = resolve(member, manifest->first, depth + 1); !done) return done;
            return {};
        }
        auto entry = manifest->second.permissions.find(std::string(ref.identifier));
        if (entry == manifest->second.permissions.end()) return fail("unknown permission " + std::string(reference));
        for (const std::string& command : entry->second.allow_commands)
            on_command(command_key(manifest->first, command, app_manifest), Verdict::allow);
        for (const std::string& command : entry->second.deny_commands)
            on_command(command_key(manifest->first, command, app_manifest), Verdict::deny);
        return {};
    }
};

}  // namespace

PermissionRef split_reference(std::string_view reference, std::string_view own_manifest) {
    const std::size_t colon = reference.rfind(':');
    if (colon == std::string_view::npos) return {own_manifest, reference};
    // Splitting at the last colon keeps colons in the manifest key: "core:app:default" yields
    // "core:app" and "default".
    return {reference.substr(0, colon), reference.substr(colon + 1)};
}

std::string command_key(std::string_view manifest, std::string_view command, std::string_view app_manifest) {
    // Example: manifest "core:window" with command "set_title" gives "plugin:window|set_title",
    // and "opener" with "open_url" gives "plugin:opener|open_url".
    if (manifest == app_manifest) return std::string(command);
    constexpr std::string_view core_prefix = "core:";
    if (manifest.starts_with(core_prefix)) manifest.remove_prefix(core_prefix.size());
    std::string key = "plugin:";
    key += manifest;
    key += '|';
    key += command;
    return key;
}

Result<void> resolve_reference(const Catalogue& catalogue, std::string_view reference,
                               std::string_view own_manifest, std::string_view app_manifest,
                               const CommandSink& on_command) {
    return Resolver{catalogue, app_manifest, on_command}.resolve(reference, own_manifest, 0);
}

}  // namespace qv::shell::acl
