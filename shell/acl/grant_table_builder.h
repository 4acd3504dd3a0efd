#pragma once
// Building the grant table from capabilities resolved against the catalogue.

#include <span>
#include <string_view>

#include "base/result/result.h"
#include "shell/acl/capability.h"
#include "shell/acl/catalogue.h"
#include "shell/acl/grant_table.h"

namespace qv::shell::acl {

// The pattern of remote pages of an origin: its constructor string, with any
// path, query and fragment allowed where the text names none.
Result<RemotePattern> parse_remote_url_pattern(std::string_view origin_text);

// Resolves each capability's permissions in order and appends, per command,
// a local grant (when the capability allows local content) and one remote
// grant per pattern. Nothing is merged; every grant compiles its own globs
// and pattern. A bare permission reference names `app_manifest`.
Result<GrantTable> build_grant_table(const Catalogue& catalogue, std::span<const CapabilitySpec> capabilities,
                                     std::string_view app_manifest);

}  // namespace qv::shell::acl
