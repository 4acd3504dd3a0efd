#pragma once
// The URL record of https://url.spec.whatwg.org/#concept-url, as the parser
// builds it. qv::Url keeps the serialised form; this is the working form.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "base/url/url.h"

namespace qv::url {

struct UrlRecord {
    std::string scheme;
    std::string username;
    std::string password;
    HostKind host_kind = HostKind::none;
    std::string host;  // serialised; meaningful unless host_kind is none
    std::optional<std::uint16_t> port;
    std::vector<std::string> path;  // segments, or the one opaque path
    bool opaque_path = false;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool has_host() const { return host_kind != HostKind::none; }
    bool includes_credentials() const { return !username.empty() || !password.empty(); }
};

// https://url.spec.whatwg.org/#is-special
bool is_special_scheme(std::string_view scheme);
// https://url.spec.whatwg.org/#default-port
std::optional<std::uint16_t> special_scheme_default_port(std::string_view scheme);

// https://url.spec.whatwg.org/#concept-basic-url-parser, without a state override.
Result<UrlRecord> basic_url_parse(std::string_view input, const UrlRecord* base);

// The states a caller may start the parser in (the standard's "state override").
enum class StateOverride : unsigned char { hostname, port, path_start, opaque_path, query, fragment };

// The basic URL parser given `url` and a state override; on failure `url` is unspecified.
Result<void> basic_url_parse(std::string_view input, UrlRecord& url, StateOverride state_override);

// https://url.spec.whatwg.org/#shorten-a-urls-path
void shorten_path(UrlRecord& url);

// https://url.spec.whatwg.org/#potentially-strip-trailing-spaces-from-an-opaque-path
void strip_trailing_spaces_from_opaque_path(UrlRecord& url);

}  // namespace qv::url

namespace qv {

// Moves between the record the parser works on and the serialised qv::Url.
class UrlParser {
public:
    // https://url.spec.whatwg.org/#concept-url-serializer
    static Result<Url> serialise(const url::UrlRecord& record);
    static url::UrlRecord record_of(const Url& url);
};

}  // namespace qv
