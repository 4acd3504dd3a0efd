#pragma once
// The check of one page call against the grant table, as the page bridge
// makes it before any plugin or the command router sees the call.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "base/url/url.h"
#include "shell/acl/grant_table.h"

namespace qv::shell::acl {

// The calling page, as the engine reports the URL of the calling frame.
struct CallingPage {
    enum class Kind : std::uint8_t { local, remote };
    Kind kind = Kind::remote;
    Url url;
};

// Local content: the shell's own embedded-page scheme (any custom scheme the
// shell serves); everything else is remote content.
CallingPage classify_page(const Url& url, std::string_view asset_scheme);

// The kept grants, or "Command {command} not allowed by ACL". A grant is kept
// when its origin fits the page (local content, or a remote URL its pattern
// matches) and one of its globs fits the web-view or window label.
Result<std::vector<const CommandGrant*>> check_command(const GrantTable& table, std::string_view command,
                                                       std::string_view window_label,
                                                       std::string_view webview_label, const CallingPage& page);

// The texts the page bridge answers with; {command} and {plugin} as sent.
std::string not_allowed_text(std::string_view command);       // "Command {command} not allowed by ACL"
std::string plugin_not_found_text(std::string_view plugin);   // "plugin {plugin} not found"
std::string command_not_found_text(std::string_view command); // "Command {command} not found"

}  // namespace qv::shell::acl
