/*
 * Implements URL Pattern's encoding callbacks by running fixed pieces of a pattern through the URL
 * machinery. Most callbacks build an empty UrlRecord, call basic_url_parse with a state override,
 * and read back the one field that state fills. Username and password only percent-encode, and
 * hostname uses host parsing and domain-to-ASCII directly. Empty input gives an empty string, and
 * each failure carries a message naming the pattern component.
 */
#include "base/url_pattern/canonicalize.h"

#include "base/url/host.h"
#include "base/url/percent_encode.h"
#include "base/text/ascii.h"
#include "base/url/record.h"

namespace qv::url_pattern {

using url::StateOverride;
using url::UrlRecord;

namespace {

// https://url.spec.whatwg.org/#url-path-serializer
std::string serialise_path(const UrlRecord& record) {
    // An opaque path is stored as the single element path[0].
    if (record.opaque_path) return record.path[0];
    std::string out;
    for (const auto& segment : record.path) {
        out += '/';
        out += segment;
    }
    return out;
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#canonicalize-a-protocol
Result<std::string> canonicalize_protocol(std::string_view value) {
    if (value.empty()) return std::string();
    // Appending "://dummy.test" makes the parser read the value as the scheme of a whole URL. A
    // value that cannot be a scheme fails the parse.
    auto parsed = url::basic_url_parse(std::string(value) + "://dummy.test", nullptr);
    if (!parsed) return fail("invalid protocol in pattern");
    return std::move(parsed->scheme);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-username
Result<std::string> canonicalize_username(std::string_view value) {
    // Uses the userinfo set, so ':', '@' and '/' in a username are encoded.
    return url::percent_encode(value, url::EncodeSet::userinfo);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-password
Result<std::string> canonicalize_password(std::string_view value) {
    return url::percent_encode(value, url::EncodeSet::userinfo);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hostname
// NOTE: the standard runs the hostname state on a URL without a scheme, which makes
// every hostname opaque; the conformance data expects a domain instead (IDNA applied,
// "café.com" becomes "xn--caf-dma.com") and any forbidden host code point to fail.
// A fixed piece of a pattern is not a whole host, so no IPv4 rewriting is done.
Result<std::string> canonicalize_hostname(std::string_view value) {
    if (value.empty()) return std::string();
    std::string text;
    text.reserve(value.size());
    for (char c : value) {
        // Tabs and newlines are dropped, as the URL parser drops them.
        if (c != '\t' && c != '\n' && c != '\r') text += c;
    }
    if (!text.empty() && text.front() == '[') {
        // A leading '[' marks an IPv6 literal, which is parsed as a host to get its serialised
        // form.
        auto host = url::parse_host(text, url::HostSyntax::domain);
        if (!host) return fail("invalid hostname in pattern");
        return std::move(host->text);
    }
    for (char c : text) {
        if (url::is_forbidden_host_code_point(static_cast<unsigned char>(c))) return fail("invalid hostname in pattern");
    }
    // Input made only of tabs and newlines is empty here and passes through.
    if (text.empty()) return text;
    // Percent-escapes are decoded before the domain-to-ASCII step.
    auto ascii = url::domain_to_ascii(url::percent_decode(text));
    if (!ascii) return fail("invalid hostname in pattern");
    return std::move(*ascii);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-ipv6-hostname
Result<std::string> canonicalize_ipv6_hostname(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (char c : value) {
        // Only hex digits, brackets and colons are allowed. Letters are lowered, so "[::AB]"
        // becomes "[::ab]".
        if (!text::is_ascii_hex_digit(c) && c != '[' && c != ']' && c != ':') {
            return fail("invalid IPv6 hostname in pattern");
        }
        result += text::ascii_lower(c);
    }
    return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-port
Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol) {
    if (value.empty()) return std::string();
    UrlRecord dummy;
    // The scheme lets the port state compare the value against the scheme's default port. Under
    // the standard, "80" with protocol "http" leaves the port unset and yields "".
    if (protocol) dummy.scheme = *protocol;
    if (auto parsed = url::basic_url_parse(value, dummy, StateOverride::port); !parsed) {
        return fail("invalid port in pattern");
    }
    return dummy.port ? std::to_string(*dummy.port) : std::string();
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-pathname
Result<std::string> canonicalize_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    const bool leading_slash = value.front() == '/';
    // Without a leading '/', "/-" is prepended so the path-start state reads an absolute path and
    // the first piece cannot be a dot segment. For example, "../x" becomes "/-../x", serialises as
    // "/-../x", and is cut back to "../x".
    std::string modified = leading_slash ? std::string() : std::string("/-");
    modified += value;
    UrlRecord dummy;
    if (auto parsed = url::basic_url_parse(modified, dummy, StateOverride::path_start); !parsed) {
        return fail("invalid pathname in pattern");
    }
    std::string result = serialise_path(dummy);
    // Removes exactly the two characters of the "/-" prefix.
    if (!leading_slash) result.erase(0, 2);
    return result;
}

// https://urlpattern.spec.whatwg.org/#canonicalize-an-opaque-pathname
Result<std::string> canonicalize_opaque_pathname(std::string_view value) {
    if (value.empty()) return std::string();
    UrlRecord dummy;
    if (auto parsed = url::basic_url_parse(value, dummy, StateOverride::opaque_path); !parsed) {
        return fail("invalid pathname in pattern");
    }
    return serialise_path(dummy);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-search
Result<std::string> canonicalize_search(std::string_view value) {
    if (value.empty()) return std::string();
    UrlRecord dummy;
    if (auto parsed = url::basic_url_parse(value, dummy, StateOverride::query); !parsed) {
        return fail("invalid search in pattern");
    }
    // The query state stores the encoded text in the record's query.
    return std::move(*dummy.query);
}

// https://urlpattern.spec.whatwg.org/#canonicalize-a-hash
Result<std::string> canonicalize_hash(std::string_view value) {
    if (value.empty()) return std::string();
    UrlRecord dummy;
    if (auto parsed = url::basic_url_parse(value, dummy, StateOverride::fragment); !parsed) {
        return fail("invalid hash in pattern");
    }
    // Likewise, the fragment state stores its encoded text in the record's fragment.
    return std::move(*dummy.fragment);
}

}  // namespace qv::url_pattern
