/*
 * Turns a UrlPatternInit into a full set of components, each kept as pattern text or canonicalised
 * as a URL part according to InitType. process_init copies the defaults, then inherits base URL
 * components in the order protocol, hostname, port, pathname, search, hash. Each is inherited only
 * while init supplies none of the earlier ones, and username and password are inherited only for
 * URL type. Supplied components are then run through per-component helpers, protocol first,
 * because port and pathname processing read the resulting protocol. Any failure returns at once
 * with no partial result.
 */
#include "base/url_pattern/init.h"

#include "base/url_pattern/canonicalize.h"
#include "base/url_pattern/parser.h"
#include "base/url/record.h"

namespace qv::url_pattern {
namespace {

// https://urlpattern.spec.whatwg.org/#process-a-base-url-string
std::string process_base_url_string(std::string_view input, InitType type) {
    // Base URL parts are literal text, so for pattern type they are escaped to keep characters
    // such as '*' or ':' from becoming pattern syntax. For example, "a:b" becomes "a\:b".
    if (type != InitType::pattern) return std::string(input);
    return escape_pattern_string(input);
}

// https://urlpattern.spec.whatwg.org/#is-an-absolute-pathname
bool is_an_absolute_pathname(std::string_view input, InitType type) {
    // Only for pattern type do "\/" and "{/" also count as absolute, since either still puts a '/'
    // first. For example, "{/x}?" is absolute as a pattern but relative as a URL.
    if (input.empty()) return false;
    if (input[0] == '/') return true;
    if (type == InitType::url) return false;
    if (input.size() < 2) return false;
    return (input[0] == '\\' || input[0] == '{') && input[1] == '/';
}

// https://urlpattern.spec.whatwg.org/#process-protocol-for-init
Result<std::string> process_protocol_for_init(std::string_view value, InitType type) {
    // A trailing ':' is dropped, so "https:" and "https" give the same protocol. Search and hash
    // likewise drop a leading '?' or '#'.
    if (!value.empty() && value.back() == ':') value.remove_suffix(1);
    if (type == InitType::pattern) return std::string(value);
    return canonicalize_protocol(value);
}

// https://urlpattern.spec.whatwg.org/#process-username-for-init
Result<std::string> process_username_for_init(std::string_view value, InitType type) {
    if (type == InitType::pattern) return std::string(value);
    return canonicalize_username(value);
}

// https://urlpattern.spec.whatwg.org/#process-password-for-init
Result<std::string> process_password_for_init(std::string_view value, InitType type) {
    if (type == InitType::pattern) return std::string(value);
    return canonicalize_password(value);
}

// https://urlpattern.spec.whatwg.org/#process-hostname-for-init
Result<std::string> process_hostname_for_init(std::string_view value, InitType type) {
    if (type == InitType::pattern) return std::string(value);
    return canonicalize_hostname(value);
}

// https://urlpattern.spec.whatwg.org/#process-port-for-init
Result<std::string> process_port_for_init(std::string_view port, std::string_view protocol, InitType type) {
    if (type == InitType::pattern) return std::string(port);
    return canonicalize_port(port, protocol);
}

// https://urlpattern.spec.whatwg.org/#process-pathname-for-init
Result<std::string> process_pathname_for_init(std::string_view pathname, std::string_view protocol, InitType type) {
    if (type == InitType::pattern) return std::string(pathname);
    // An empty protocol is treated like a special scheme, so its pathname is canonicalised as a
    // hierarchical path. Any other scheme gets opaque-path canonicalisation.
    if (protocol.empty() || url::is_special_scheme(protocol)) return canonicalize_pathname(pathname);
    return canonicalize_opaque_pathname(pathname);
}

// https://urlpattern.spec.whatwg.org/#process-search-for-init
Result<std::string> process_search_for_init(std::string_view value, InitType type) {
    if (!value.empty() && value.front() == '?') value.remove_prefix(1);
    if (type == InitType::pattern) return std::string(value);
    return canonicalize_search(value);
}

// https://urlpattern.spec.whatwg.org/#process-hash-for-init
Result<std::string> process_hash_for_init(std::string_view value, InitType type) {
    if (!value.empty() && value.front() == '#') value.remove_prefix(1);
    if (type == InitType::pattern) return std::string(value);
    return canonicalize_hash(value);
}

// Sets `field` from a processing step, or passes its failure on.
Result<void> assign(std::optional<std::string>& field, Result<std::string> value) {
    // On failure the field keeps its earlier value. Callers return the error immediately.
    if (!value) return std::move(value).take_error();
    field = std::move(*value);
    return {};
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#hostname-pattern-is-an-ipv6-address
bool hostname_pattern_is_an_ipv6_address(std::string_view input) {
    // Inputs shorter than two characters are false. "[::1]" is true, and so are an escaped "\[" or
    // a group "{[".
    if (input.size() < 2) return false;
    if (input[0] == '[') return true;
    return (input[0] == '{' || input[0] == '\\') && input[1] == '[';
}

// https://urlpattern.spec.whatwg.org/#process-a-urlpatterninit
Result<UrlPatternInit> process_init(const UrlPatternInit& init, InitType type, const UrlPatternInit& defaults) {
    // The result starts from the defaults but never carries a base URL, whatever the defaults
    // held.
    UrlPatternInit result = defaults;
    result.base_url.reset();
    std::optional<Url> base;
    if (init.base_url) {
        auto parsed_base = Url::parse(*init.base_url);
        // An unparseable base URL fails the whole call.
        if (!parsed_base) return fail("invalid base URL in pattern");
        base = std::move(*parsed_base);
        const bool has_protocol = init.protocol.has_value();
        const bool has_hostname = init.hostname.has_value();
        const bool has_port = init.port.has_value();
        const bool has_pathname = init.pathname.has_value();
        const bool has_search = init.search.has_value();
        if (!has_protocol) result.protocol = process_base_url_string(base->scheme(), type);
        // Credentials are inherited only for URL type. The username also requires no supplied
        // username, and the password requires neither a supplied username nor a supplied password.
        if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port && !init.username) {
            result.username = process_base_url_string(base->username(), type);
        }
        if (type != InitType::pattern && !has_protocol && !has_hostname && !has_port && !init.username &&
            !init.password) {
            result.password = process_base_url_string(base->password(), type);
        }
        if (!has_protocol && !has_hostname) {
            result.hostname = process_base_url_string(base->host().value_or(""), type);
        }
        if (!has_protocol && !has_hostname && !has_port) {
            // The base port is written in decimal, or as the empty string when the base has none;
            // it gets no pattern escaping.
            result.port = base->port() ? std::to_string(*base->port()) : std::string();
        }
        if (!has_protocol && !has_hostname && !has_port && !has_pathname) {
            result.pathname = process_base_url_string(base->path(), type);
        }
        if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search) {
            result.search = process_base_url_string(base->query().value_or(""), type);
        }
        if (!has_protocol && !has_hostname && !has_port && !has_pathname && !has_search && !init.hash) {
            result.hash = process_base_url_string(base->fragment().value_or(""), type);
        }
    }
    // Supplied values are processed after inheritance, so they override inherited ones.
    if (init.protocol) {
        if (auto r = assign(result.protocol, process_protocol_for_init(*init.protocol, type)); !r) return std::move(r).take_error();
    }
    if (init.username) {
        if (auto r = assign(result.username, process_username_for_init(*init.username, type)); !r) return std::move(r).take_error();
    }
    if (init.password) {
        if (auto r = assign(result.password, process_password_for_init(*init.password, type)); !r) return std::move(r).take_error();
    }
    if (init.hostname) {
        if (auto r = assign(result.hostname, process_hostname_for_init(*init.hostname, type)); !r) return std::move(r).take_error();
    }
    if (init.port) {
        // result.protocol holds either the processed supplied protocol or the inherited one, which
        // is why protocol must be handled before port and pathname.
        if (auto r = assign(result.port, process_port_for_init(*init.port, result.protocol.value_or(""), type)); !r) {
            return std::move(r).take_error();
        }
    }
    if (init.pathname) {
        std::string pathname = *init.pathname;
        if (base) {
            // NOTE: the standard's text reads "has an opaque path" here; a relative
            // pathname resolves against a hierarchical base path, which is what its tests expect.
            if (!base->has_opaque_path() && !is_an_absolute_pathname(pathname, type)) {
                // A base path "/a/b" with pathname "c" gives "/a/c". A base path with no '/'
                // leaves the pathname unchanged. For pattern type the base path is escaped first.
                std::string base_path = process_base_url_string(base->path(), type);
                std::size_t slash = base_path.rfind('/');
                if (slash != std::string::npos) pathname = base_path.substr(0, slash + 1) + pathname;
            }
        }
        if (auto r = assign(result.pathname, process_pathname_for_init(pathname, result.protocol.value_or(""), type)); !r) {
            return std::move(r).take_error();
        }
    }
    if (init.search) {
        if (auto r = assign(result.search, process_search_for_init(*init.search, type)); !r) return std::move(r).take_error();
    }
    if (init.hash) {
        if (auto r = assign(result.hash, process_hash_for_init(*init.hash, type)); !r) return std::move(r).take_error();
    }
    return result;
}

}  // namespace qv::url_pattern
