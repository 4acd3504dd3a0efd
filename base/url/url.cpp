/*
 * Implements Url's parsing and its accessors over the single href string. Parsing runs the basic
 * parser to a UrlRecord and hands it to UrlParser::serialise; joining first turns the base back
 * into a record. The getters slice href_ by the stored offsets, with UINT32_MAX marking an absent
 * query or fragment. The setters rebuild a record, change one field, serialise again and replace
 * the whole object. origin derives its text from the scheme, host and port.
 */
#include "base/url/url.h"

#include "base/text/ascii.h"
#include "base/url/percent_encode.h"
#include "base/url/record.h"

namespace qv {

// https://url.spec.whatwg.org/#concept-url-parser
Result<Url> Url::parse(std::string_view input) {
    auto record = url::basic_url_parse(input, nullptr);
    if (!record) return std::move(record).take_error();
    return UrlParser::serialise(*record);
}

// https://url.spec.whatwg.org/#concept-url-parser
Result<Url> Url::parse(std::string_view input, const Url& base) {
    // The base is rebuilt as a record because the parser works on records, not on serialised
    // offsets.
    const url::UrlRecord base_record = UrlParser::record_of(base);
    auto record = url::basic_url_parse(input, &base_record);
    if (!record) return std::move(record).take_error();
    return UrlParser::serialise(*record);
}

// protocol_end_ is one past the ':', so subtracting one drops it.
std::string_view Url::scheme() const { return std::string_view(href_).substr(0, protocol_end_ - 1); }

std::string_view Url::username() const {
    if (host_kind_ == HostKind::none) return {};
    // Skips the "//" after "scheme:". The username then runs up to username_end_.
    return std::string_view(href_).substr(protocol_end_ + 2, username_end_ - (protocol_end_ + 2));
}

std::string_view Url::password() const {
    // A password exists only when a ':' directly follows the username. It runs from there up to
    // the '@' just before host_start_.
    if (host_kind_ == HostKind::none || host_start_ <= username_end_ + 1 || href_[username_end_] != ':') return {};
    return std::string_view(href_).substr(username_end_ + 1, host_start_ - 1 - (username_end_ + 1));
}

std::optional<std::string_view> Url::host() const {
    if (host_kind_ == HostKind::none) return std::nullopt;
    return std::string_view(href_).substr(host_start_, host_end_ - host_start_);
}

std::optional<std::uint16_t> Url::effective_port() const { return port_ ? port_ : default_port(scheme()); }

std::optional<std::uint16_t> Url::default_port(std::string_view scheme) {
    return url::special_scheme_default_port(scheme);
}

bool Url::is_special() const { return url::is_special_scheme(scheme()); }

std::string_view Url::path() const {
    // The path ends at '?' if there is one, otherwise at '#', otherwise at the end of href_.
    std::size_t end = query_start_ != UINT32_MAX ? query_start_ : fragment_start_ != UINT32_MAX ? fragment_start_ : href_.size();
    return std::string_view(href_).substr(path_start_, end - path_start_);
}

std::optional<std::string_view> Url::query() const {
    if (query_start_ == UINT32_MAX) return std::nullopt;
    std::size_t end = fragment_start_ != UINT32_MAX ? fragment_start_ : href_.size();
    return std::string_view(href_).substr(query_start_ + 1, end - query_start_ - 1);
}

std::optional<std::string_view> Url::fragment() const {
    if (fragment_start_ == UINT32_MAX) return std::nullopt;
    return std::string_view(href_).substr(fragment_start_ + 1);
}

// https://url.spec.whatwg.org/#dom-url-search
std::string_view Url::search() const {
    if (query_start_ == UINT32_MAX) return {};
    std::size_t end = fragment_start_ != UINT32_MAX ? fragment_start_ : href_.size();
    // A query that is present but empty, "?" alone, gives "" as the URL API's search getter does.
    if (end - query_start_ == 1) return {};
    return std::string_view(href_).substr(query_start_, end - query_start_);
}

// https://url.spec.whatwg.org/#dom-url-hash
std::string_view Url::hash() const {
    // A lone "#" also gives "".
    if (fragment_start_ == UINT32_MAX || fragment_start_ + 1 == href_.size()) return {};
    return std::string_view(href_).substr(fragment_start_);
}

// The query state of the basic URL parser with a state override: the whole text
// becomes the query (tabs and newlines dropped), "#" included.
void Url::set_query(std::optional<std::string_view> query) {
    url::UrlRecord record = UrlParser::record_of(*this);
    if (query) {
        // Special schemes also encode "'". So "a b'" becomes "a%20b%27" for http but "a%20b'" for
        // a non-special scheme.
        record.query = url::percent_encode(text::without_ascii_tab_or_newline(*query),
                                           is_special() ? url::EncodeSet::special_query : url::EncodeSet::query);
    } else {
        record.query.reset();
        // Clearing the query runs the standard's trailing-space strip on an opaque path.
        url::strip_trailing_spaces_from_opaque_path(record);
    }
    // NOTE: a URL that would grow past 4 GB keeps its old query; the setter has no way to fail.
    if (auto updated = UrlParser::serialise(record)) *this = std::move(*updated);
}

// The fragment state with a state override.
void Url::set_fragment(std::optional<std::string_view> fragment) {
    url::UrlRecord record = UrlParser::record_of(*this);
    if (fragment) {
        record.fragment = url::percent_encode(text::without_ascii_tab_or_newline(*fragment), url::EncodeSet::fragment);
    } else {
        record.fragment.reset();
        // The same strip runs when the fragment is cleared.
        url::strip_trailing_spaces_from_opaque_path(record);
    }
    if (auto updated = UrlParser::serialise(record)) *this = std::move(*updated);
}

// https://url.spec.whatwg.org/#concept-url-origin and
// https://html.spec.whatwg.org/multipage/browsers.html#ascii-serialisation-of-an-origin
std::string Url::origin() const {
    const std::string_view s = scheme();
    if (s == "blob") {
        // A blob URL's path is parsed as a URL of its own. Only an http or https inner URL lends
        // its origin; anything else is opaque.
        auto inner = Url::parse(path());
        if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
        return "null";
    }
    if (s == "http" || s == "https" || s == "ws" || s == "wss" || s == "ftp") {
        std::string out(s);
        out += "://";
        out += *host();
        if (port_) {
            out += ':';
            out += std::to_string(*port_);
        }
        return out;
    }
    return "null";
}

}  // namespace qv
