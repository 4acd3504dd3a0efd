/*
 * Decides whether a page call may reach a command. classify_page marks the caller as local or
 * remote by its URL scheme. check_command then tests the command's deny grants and allow grants
 * with grant_fits, which checks the labels first and the content origin second. The fitting allow
 * grants come back as pointers into the table, so the table must outlive the result.
 */
#include "shell/acl/check.h"

namespace qv::shell::acl {

namespace {

// An empty glob list matches nothing.
bool any_glob_matches(const std::vector<Glob>& globs, std::string_view label) {
    for (const Glob& glob : globs)
        if (glob.matches(label)) return true;
    return false;
}

// Labels first: they are cheap, and most refusals end there before the URL
// pattern runs.
bool grant_fits(const CommandGrant& grant, std::string_view window_label, std::string_view webview_label,
                const CallingPage& page) {
    // Either label is enough. A grant with no window globs and no web-view globs never fits any
    // call.
    if (!any_glob_matches(grant.webview_globs, webview_label) && !any_glob_matches(grant.window_globs, window_label))
        return false;
    if (std::holds_alternative<LocalContent>(grant.content_origin)) return page.kind == CallingPage::Kind::local;
    if (page.kind != CallingPage::Kind::remote) return false;
    const RemotePattern& remote = std::get<RemoteContent>(grant.content_origin).pattern;
    // A remote grant whose pattern pointer is null fits no page.
    return remote.pattern && remote.pattern->test(page.url);
}

// The bridge's texts, each made with one allocation: refusals are answered
// on the page-call path too.
std::string joined(std::string_view before, std::string_view name, std::string_view after) {
    std::string text;
    text.reserve(before.size() + name.size() + after.size());
    text.append(before).append(name).append(after);
    return text;
}

template <typename Map>
const std::vector<CommandGrant>* grants_of(const Map& map, std::string_view command) {
    auto found = map.find(command);
    return found == map.end() ? nullptr : &found->second;
}

}  // namespace

CallingPage classify_page(const Url& url, std::string_view asset_scheme) {
    // The scheme text is compared exactly, so every other scheme, http and https included, counts
    // as remote.
    const bool local = url.scheme() == asset_scheme;
    return CallingPage{local ? CallingPage::Kind::local : CallingPage::Kind::remote, url};
}

Result<std::vector<const CommandGrant*>> check_command(const GrantTable& table, std::string_view command,
                                                       std::string_view window_label,
                                                       std::string_view webview_label, const CallingPage& page) {
    // A fitting deny outweighs every allow.
    if (const auto* denied = grants_of(table.denied, command)) {
        for (const CommandGrant& grant : *denied)
            if (grant_fits(grant, window_label, webview_label, page)) return fail(not_allowed_text(command));
    }
    std::vector<const CommandGrant*> kept;
    if (const auto* allowed = grants_of(table.allowed, command)) {
        for (const CommandGrant& grant : *allowed)
            if (grant_fits(grant, window_label, webview_label, page)) kept.push_back(&grant);
    }
    // A command with no allow list, or whose allow grants all fail to fit, gets the same refusal
    // text as a denied command.
    if (kept.empty()) return fail(not_allowed_text(command));
    return kept;
}

std::string not_allowed_text(std::string_view command) { return joined("Command ", command, " not allowed by ACL"); }

std::string plugin_not_found_text(std::string_view plugin) { return joined("plugin ", plugin, " not found"); }

std::string command_not_found_text(std::string_view command) { return joined("Command ", command, " not found"); }

}  // namespace qv::shell::acl
