/*
 * Maps the special URL schemes to their default ports and decides which schemes count as special.
 */
#include "base/url/record.h"

namespace qv::url {

// https://url.spec.whatwg.org/#special-scheme
std::optional<std::uint16_t> special_scheme_default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// https://url.spec.whatwg.org/#is-special
bool is_special_scheme(std::string_view scheme) {
    // "file" is special but has no default port, so it is checked by name.
    return scheme == "file" || special_scheme_default_port(scheme).has_value();
}

}  // namespace qv::url
