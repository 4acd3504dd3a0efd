/*
 * Turns capabilities into a grant table. For each permission reference of each capability,
 * resolve_reference reports every command key it reaches with a verdict. The callback appends that
 * capability's grants under the key in the allowed or denied map. Grants are made per command and
 * per content origin. For example, a capability with local access and two remote patterns adds
 * three grants to every command it reaches.
 */
#include "shell/acl/grant_table_builder.h"

#include "shell/acl/resolve.h"

namespace qv::shell::acl {

namespace {

Result<std::vector<Glob>> compile_globs(const std::vector<std::string>& texts) {
    std::vector<Glob> globs;
    globs.reserve(texts.size());
    for (const std::string& text : texts) {
        auto glob = Glob::compile(text);
        // The first glob that fails to compile stops the whole build, and the message carries its
        // text.
        if (!glob) return fail("window glob \"" + text + "\": " + glob.error());
        globs.push_back(std::move(*glob));
    }
    return globs;
}

Result<CommandGrant> make_grant(const CapabilitySpec& capability, ContentOrigin origin) {
    auto globs = compile_globs(capability.window_globs);
    if (!globs) return std::move(globs).take_error();
    CommandGrant grant;
    grant.content_origin = std::move(origin);
    grant.window_globs = std::move(*globs);
    return grant;
}

// The grants one capability gives each command it reaches, in order.
Result<void> append_grants(const CapabilitySpec& capability, std::vector<CommandGrant>& grants) {
    if (capability.allow_local) {
        auto grant = make_grant(capability, LocalContent{});
        if (!grant) return std::move(grant).take_error();
        grants.push_back(std::move(*grant));
    }
    for (const std::string& text : capability.remote_patterns) {
        auto pattern = parse_remote_url_pattern(text);
        if (!pattern) return fail("remote pattern \"" + text + "\": " + pattern.error());
        auto grant = make_grant(capability, RemoteContent{std::move(*pattern)});
        if (!grant) return std::move(grant).take_error();
        grants.push_back(std::move(*grant));
    }
    return {};
}

}  // namespace

Result<GrantTable> build_grant_table(const Catalogue& catalogue, std::span<const CapabilitySpec> capabilities,
                                     std::string_view app_manifest) {
    GrantTable table;
    for (const CapabilitySpec& capability : capabilities) {
        Result<void> appended;
        // The sink has no way to return an error, so the lambda records the first failure in
        // `appended` and ignores every later command. The loop below checks it after each
        // reference.
        auto on_command = [&](const std::string& key, Verdict verdict) {
            if (!appended) return;
            auto& map = verdict == Verdict::allow ? table.allowed : table.denied;
            // map[key] creates an empty list the first time a key is seen; grants from later
            // capabilities are appended after earlier ones.
            appended = append_grants(capability, map[key]);
        };
        for (const std::string& reference : capability.permissions) {
            auto resolved = resolve_reference(catalogue, reference, app_manifest, app_manifest, on_command);
            // Resolution errors are checked before append errors. Either one discards the partly
            // built table and is prefixed with the capability's identifier.
            if (!resolved) return fail("capability " + capability.identifier + ": " + resolved.error());
            if (!appended) return fail("capability " + capability.identifier + ": " + appended.error());
        }
    }
    return table;
}

}  // namespace qv::shell::acl
