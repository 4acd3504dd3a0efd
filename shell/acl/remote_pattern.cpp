/*
 * Turns an origin text into a URL pattern that matches every page served from that origin.
 */
#include "shell/acl/grant_table_builder.h"

namespace qv::shell::acl {

namespace {

bool absent_or_empty(const std::optional<std::string>& component) { return !component || component->empty(); }

}  // namespace

Result<RemotePattern> parse_remote_url_pattern(std::string_view origin_text) {
    auto init = UrlPattern::parse_constructor_string(origin_text);
    if (!init) return std::move(init).take_error();
    if (absent_or_empty(init->search)) init->search = "*";
    if (absent_or_empty(init->hash)) init->hash = "*";
    // Components the text leaves out become wildcards. A path of just "/" counts as left out too,
    // so an origin written with a trailing slash still matches any path, query and fragment.
    if (absent_or_empty(init->pathname) || *init->pathname == "/") init->pathname = "*";

    auto pattern = UrlPattern::create(*init);
    if (!pattern) return std::move(pattern).take_error();
    return RemotePattern{std::make_shared<const UrlPattern>(std::move(*pattern)), std::string(origin_text)};
}

}  // namespace qv::shell::acl
