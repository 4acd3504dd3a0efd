#pragma once
// WHATWG URL (https://url.spec.whatwg.org/): parse, join, serialise.
// The only URL type of the program; every URL is parsed, joined, compared
// and serialised through it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace qv {

enum class HostKind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

class Url {
public:
    // https://url.spec.whatwg.org/#concept-basic-url-parser without a base.
    // Errors carry the texts: "empty host", "invalid international domain name",
    // "invalid port number", "invalid IPv4 address", "invalid IPv6 address",
    // "invalid domain character", "relative URL without a base",
    // "URLs more than 4 GB are not supported".
    static Result<Url> parse(std::string_view input);
    // Parses `input` against `base` ("join").
    static Result<Url> parse(std::string_view input, const Url& base);
    Result<Url> join(std::string_view input) const { return parse(input, *this); }

    // The href serialisation.
    const std::string& href() const { return href_; }
    std::string_view scheme() const;           // without ":"
    std::string_view username() const;
    std::string_view password() const;
    HostKind host_kind() const { return host_kind_; }
    bool has_host() const { return host_kind_ != HostKind::none; }
    std::optional<std::string_view> host() const;   // serialised host; none when null
    std::optional<std::uint16_t> port() const { return port_; }
    // The port, or the scheme's default port; none for schemes without one.
    std::optional<std::uint16_t> effective_port() const;
    static std::optional<std::uint16_t> default_port(std::string_view scheme);
    bool is_special() const;
    bool has_opaque_path() const { return opaque_path_; }
    std::string_view path() const;                   // serialised path ("/a/b")
    std::optional<std::string_view> query() const;    // without "?"; none when null
    std::optional<std::string_view> fragment() const; // without "#"; none when null
    std::string_view search() const;  // "" or "?" + query (as the URL API's search getter)
    std::string_view hash() const;    // "" or "#" + fragment

    // Query and fragment setters: none removes, a text is percent-encoded with the
    // standard's query (special-query) or fragment set and kept even when empty.
    void set_query(std::optional<std::string_view> query);
    void set_fragment(std::optional<std::string_view> fragment);

    // ASCII serialisation of the origin; "null" for an opaque origin.
    std::string origin() const;

    friend bool operator==(const Url& a, const Url& b) { return a.href_ == b.href_; }

private:
    Url() = default;
    friend class UrlParser;

    // One serialised string and the offsets of its components, ada-style.
    std::string href_;
    std::uint32_t protocol_end_ = 0;   // index just after ":"
    std::uint32_t username_end_ = 0;
    std::uint32_t host_start_ = 0;
    std::uint32_t host_end_ = 0;
    std::uint32_t path_start_ = 0;
    std::uint32_t query_start_ = UINT32_MAX;     // index of "?" or none
    std::uint32_t fragment_start_ = UINT32_MAX;  // index of "#" or none
    std::optional<std::uint16_t> port_;
    HostKind host_kind_ = HostKind::none;
    bool opaque_path_ = false;
};

}  // namespace qv
