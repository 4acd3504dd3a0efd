/*
 * Host parsing per the WHATWG URL standard. parse_host checks for a bracketed IPv6 address first,
 * then branches on syntax. Opaque hosts may be empty and are only screened for forbidden code
 * points and percent-encoded. Domain hosts are percent-decoded, converted to ASCII, and parsed as
 * IPv4 when they end in a number. Each result carries its kind and serialised text.
 */
#include "base/url/host.h"

#include "base/url/percent_encode.h"

namespace qv::url {

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(unsigned char c) {
    switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(unsigned char c) {
    // Adds the other C0 controls, "%" and DEL to the host set.
    return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

// https://url.spec.whatwg.org/#concept-opaque-host-parser
Result<std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return fail("invalid domain character");
    }
    return percent_encode(input, EncodeSet::c0_control);
}

// https://url.spec.whatwg.org/#concept-host-parser
Result<Host> parse_host(std::string_view input, HostSyntax syntax) {
    if (!input.empty() && input.front() == '[') {
        // "[]" passes here and leaves empty text for parse_ipv6.
        if (input.back() != ']' || input.size() < 2) return fail("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return std::move(address).take_error();
        return Host{HostKind::ipv6, "[" + serialise_ipv6(*address) + "]"};
    }
    if (syntax == HostSyntax::opaque) {
        // Only the opaque path accepts an empty host; domain syntax fails below.
        if (input.empty()) return Host{HostKind::empty, {}};
        auto opaque = parse_opaque_host(input);
        if (!opaque) return std::move(opaque).take_error();
        return Host{HostKind::opaque, std::move(*opaque)};
    }
    if (input.empty()) return fail("empty host");
    auto ascii = domain_to_ascii(percent_decode(input));
    if (!ascii) return std::move(ascii).take_error();
    // Once the text ends in a number, a failing IPv4 parse is an error, not a fallback to a
    // domain.
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return std::move(address).take_error();
        return Host{HostKind::ipv4, serialise_ipv4(*address)};
    }
    return Host{HostKind::domain, std::move(*ascii)};
}

}  // namespace qv::url
