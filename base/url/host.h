#pragma once
// Hosts of the WHATWG URL standard (https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)):
// parsing and serialisation of domains, IPv4, IPv6 and opaque hosts.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "base/url/url.h"

namespace qv::url {

// A parsed host in its serialised form ("[...]" around IPv6 addresses).
struct Host {
    HostKind kind = HostKind::empty;
    std::string text;
};

// Special schemes parse their hosts as domains; all others as opaque hosts.
enum class HostSyntax : unsigned char { domain, opaque };

// https://url.spec.whatwg.org/#concept-host-parser
Result<Host> parse_host(std::string_view input, HostSyntax syntax);

// https://url.spec.whatwg.org/#concept-opaque-host-parser
Result<std::string> parse_opaque_host(std::string_view input);

// https://url.spec.whatwg.org/#concept-domain-to-ascii with beStrict false.
Result<std::string> domain_to_ascii(std::string_view domain);

// https://url.spec.whatwg.org/#forbidden-host-code-point
bool is_forbidden_host_code_point(unsigned char c);
// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool is_forbidden_domain_code_point(unsigned char c);

// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv4-parser
Result<std::uint32_t> parse_ipv4(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv4-serializer
std::string serialise_ipv4(std::uint32_t address);

using Ipv6Address = std::array<std::uint16_t, 8>;
// https://url.spec.whatwg.org/#concept-ipv6-parser (input without the brackets)
Result<Ipv6Address> parse_ipv6(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv6-serializer (without the brackets)
std::string serialise_ipv6(const Ipv6Address& address);

}  // namespace qv::url
