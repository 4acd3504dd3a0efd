#pragma once
// The check of one page call against the grant table, as the page bridge
// makes it before any plugin or the command router sees the call.

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/url.h"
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

// The kept grants, or "Command {command} not allowed by ACL".
Result<std::vector<const CommandGrant*>> check_command(const GrantTable& table, std::string_view command,
                                                       std::string_view window_label,
                                                       std::string_view webview_label, const CallingPage& page);

}  // namespace qv::shell::acl
