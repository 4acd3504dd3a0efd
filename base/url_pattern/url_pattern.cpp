/*
 * Builds URL patterns and matches URLs against them. create turns a constructor string or init
 * into processed component texts, fills any missing component with "*", clears a default port of a
 * special scheme, and compiles each component with its own canonicalizing callback and options
 * into a shared, immutable Compiled. Because the pathname's compilation depends on the already
 * compiled protocol, protocol must be compiled first. Matching first turns a Url, a URL string
 * with an optional base, or an init into eight component texts. It then tests or executes the
 * components in order from protocol to hash and stops at the first one that does not match.
 */
#include "base/url_pattern/url_pattern.h"

#include <array>

#include "base/url_pattern/canonicalize.h"
#include "base/url_pattern/component.h"
#include "base/url_pattern/init.h"
#include "base/url/record.h"

namespace qv {

using url_pattern::Component;

// One compiled component for each URL part, in matching order.
struct UrlPattern::Compiled {
    Component protocol, username, password, hostname, port, pathname, search, hash;
};

namespace {

// The eight component texts a pattern is matched against.
struct MatchInput {
    std::string protocol, username, password, hostname, port, pathname, search, hash;
};

// An absent host, query or fragment becomes empty text, and a port number becomes its decimal
// text, or empty text when there is no port.
MatchInput match_input_of(const Url& url) {
    MatchInput input;
    input.protocol = url.scheme();
    input.username = url.username();
    input.password = url.password();
    input.hostname = url.host().value_or("");
    input.port = url.port() ? std::to_string(*url.port()) : std::string();
    input.pathname = url.path();
    input.search = url.query().value_or("");
    input.hash = url.fragment().value_or("");
    return input;
}

// If either the base or the input fails to parse, the result is nullopt, which test reports as
// false and exec as no result; no error is raised.
std::optional<MatchInput> match_input_of(std::string_view input, std::optional<std::string_view> base_url) {
    std::optional<Url> base;
    if (base_url) {
        auto parsed_base = Url::parse(*base_url);
        if (!parsed_base) return std::nullopt;
        base = std::move(*parsed_base);
    }
    auto url = base ? Url::parse(input, *base) : Url::parse(input);
    if (!url) return std::nullopt;
    return match_input_of(*url);
}

std::optional<MatchInput> match_input_of(const UrlPatternInit& init) {
    // The init is processed against a base whose every component is empty text and whose base_url
    // is unset.
    UrlPatternInit empty{"", "", "", "", "", "", "", "", std::nullopt};
    auto processed = url_pattern::process_init(init, url_pattern::InitType::url, empty);
    if (!processed) return std::nullopt;
    return MatchInput{*processed->protocol, *processed->username, *processed->password, *processed->hostname,
                      *processed->port,     *processed->pathname, *processed->search,   *processed->hash};
}

// A port text that is the default port of a special scheme.
bool is_default_port_text(std::string_view protocol, std::string_view port) {
    auto default_port = Url::default_port(protocol);
    // For example, "https" with "443" is true, because 443 is the default port for https, while
    // "https" with "8443" is false.
    return default_port && port == std::to_string(*default_port);
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#url-pattern-create
Result<UrlPattern> UrlPattern::create(std::string_view input, std::optional<std::string_view> base_url,
                                      UrlPatternOptions options) {
    auto init = parse_constructor_string(input);
    if (!init) return std::move(init).take_error();
    if (!base_url && !init->protocol) return fail("relative URL pattern without a base URL");
    if (base_url) init->base_url = std::string(*base_url);
    return create(*init, options);
}

Result<UrlPattern> UrlPattern::create(const UrlPatternInit& init, UrlPatternOptions options) {
    using namespace url_pattern;
    auto processed = process_init(init, InitType::pattern, UrlPatternInit{});
    if (!processed) return std::move(processed).take_error();
    for (auto* field : {&processed->protocol, &processed->username, &processed->password, &processed->hostname,
                        &processed->port, &processed->pathname, &processed->search, &processed->hash}) {
        // A missing component becomes the full wildcard, so it matches any text in that component.
        if (!*field) *field = "*";
    }
    if (url::is_special_scheme(*processed->protocol) && is_default_port_text(*processed->protocol, *processed->port)) {
        processed->port = "";
    }

    auto compiled = std::make_shared<Compiled>();
    auto compile = [](Component& out, const std::string& text, EncodingCallback callback,
                      const Options& component_options) -> Result<void> {
        auto component = Component::compile(text, std::move(callback), component_options);
        if (!component) return std::move(component).take_error();
        out = std::move(*component);
        return {};
    };
    // ignore_case reaches only pathname, search and hash; protocol through port are compiled with
    // plain default_options() or hostname_options().
    Options compile_options = default_options();
    compile_options.ignore_case = options.ignore_case;
    Options path_options = pathname_options();
    path_options.ignore_case = options.ignore_case;

    // All five of these components compile before any result is checked; the first failure in this
    // order is the one returned.
    Result<void> steps[] = {
        compile(compiled->protocol, *processed->protocol, &canonicalize_protocol, default_options()),
        compile(compiled->username, *processed->username, &canonicalize_username, default_options()),
        compile(compiled->password, *processed->password, &canonicalize_password, default_options()),
        compile(compiled->hostname, *processed->hostname,
                hostname_pattern_is_an_ipv6_address(*processed->hostname) ? EncodingCallback(&canonicalize_ipv6_hostname)
                                                                          : EncodingCallback(&canonicalize_hostname),
                hostname_options()),
        compile(compiled->port, *processed->port,
                [](std::string_view value) { return canonicalize_port(value, std::nullopt); }, default_options()),
    };
    for (auto& step : steps) {
        if (!step) return std::move(step).take_error();
    }
    Result<void> path_step =
        protocol_component_matches_special_scheme(compiled->protocol)
            ? compile(compiled->pathname, *processed->pathname, &canonicalize_pathname, path_options)
            : compile(compiled->pathname, *processed->pathname, &canonicalize_opaque_pathname, compile_options);
    if (!path_step) return std::move(path_step).take_error();
    // Search and hash follow the pathname and return the first compile error they meet.
    if (auto step = compile(compiled->search, *processed->search, &canonicalize_search, compile_options); !step) {
        return std::move(step).take_error();
    }
    if (auto step = compile(compiled->hash, *processed->hash, &canonicalize_hash, compile_options); !step) {
        return std::move(step).take_error();
    }
    UrlPattern pattern;
    pattern.compiled_ = std::move(compiled);
    return pattern;
}

namespace {

bool test_components(const UrlPattern::Compiled& c, const MatchInput& in);
std::optional<UrlPatternResult> exec_components(const UrlPattern::Compiled& c, const MatchInput& in);

}  // namespace

// https://urlpattern.spec.whatwg.org/#dom-urlpattern-test
bool UrlPattern::test(const Url& url) const {
    const Compiled& c = *compiled_;
    // Component by component, so that a fixed or wildcard component costs no copy.
    if (!c.protocol.test(url.scheme()) || !c.username.test(url.username()) || !c.password.test(url.password()) ||
        !c.hostname.test(url.host().value_or(""))) {
        return false;
    }
    // An absent port is tested as empty text, just as match_input_of does.
    if (url.port() ? !c.port.test(std::to_string(*url.port())) : !c.port.test("")) return false;
    return c.pathname.test(url.path()) && c.search.test(url.query().value_or("")) &&
           c.hash.test(url.fragment().value_or(""));
}

// https://urlpattern.spec.whatwg.org/#dom-urlpattern-test
bool UrlPattern::test(std::string_view input, std::optional<std::string_view> base_url) const {
    auto in = match_input_of(input, base_url);
    // Input that does not parse yields false instead of an error.
    return in && test_components(*compiled_, *in);
}

// https://urlpattern.spec.whatwg.org/#dom-urlpattern-test
bool UrlPattern::test(const UrlPatternInit& input) const {
    auto in = match_input_of(input);
    return in && test_components(*compiled_, *in);
}

// https://urlpattern.spec.whatwg.org/#dom-urlpattern-exec
std::optional<UrlPatternResult> UrlPattern::exec(std::string_view input,
                                                 std::optional<std::string_view> base_url) const {
    auto in = match_input_of(input, base_url);
    if (!in) return std::nullopt;
    return exec_components(*compiled_, *in);
}

// https://urlpattern.spec.whatwg.org/#dom-urlpattern-exec
std::optional<UrlPatternResult> UrlPattern::exec(const UrlPatternInit& input) const {
    auto in = match_input_of(input);
    if (!in) return std::nullopt;
    return exec_components(*compiled_, *in);
}

// These return references into the shared Compiled, which stay valid while any UrlPattern that
// holds it is alive.
const std::string& UrlPattern::protocol() const { return compiled_->protocol.pattern_string(); }
const std::string& UrlPattern::username() const { return compiled_->username.pattern_string(); }
const std::string& UrlPattern::password() const { return compiled_->password.pattern_string(); }
const std::string& UrlPattern::hostname() const { return compiled_->hostname.pattern_string(); }
const std::string& UrlPattern::port() const { return compiled_->port.pattern_string(); }
const std::string& UrlPattern::pathname() const { return compiled_->pathname.pattern_string(); }
const std::string& UrlPattern::search() const { return compiled_->search.pattern_string(); }
const std::string& UrlPattern::hash() const { return compiled_->hash.pattern_string(); }

// https://urlpattern.spec.whatwg.org/#url-pattern-has-regexp-groups
bool UrlPattern::has_regexp_groups() const {
    const Compiled& c = *compiled_;
    // This is true when at least one of the eight components reports regexp groups.
    return c.protocol.has_regexp_groups() || c.username.has_regexp_groups() || c.password.has_regexp_groups() ||
           c.hostname.has_regexp_groups() || c.port.has_regexp_groups() || c.pathname.has_regexp_groups() ||
           c.search.has_regexp_groups() || c.hash.has_regexp_groups();
}

namespace {

// https://urlpattern.spec.whatwg.org/#url-pattern-match
bool test_components(const UrlPattern::Compiled& c, const MatchInput& in) {
    // The && chain stops at the first component that does not match.
    return c.protocol.test(in.protocol) && c.username.test(in.username) && c.password.test(in.password) &&
           c.hostname.test(in.hostname) && c.port.test(in.port) && c.pathname.test(in.pathname) &&
           c.search.test(in.search) && c.hash.test(in.hash);
}

// https://urlpattern.spec.whatwg.org/#url-pattern-match
std::optional<UrlPatternResult> exec_components(const UrlPattern::Compiled& c, const MatchInput& in) {
    UrlPatternResult result;
    // This pairs each component with the text it reads and the result slot it fills, so one loop
    // can handle all eight.
    const std::array<std::pair<const Component*, std::pair<const std::string*, UrlPatternComponentResult*>>, 8> steps{{
        {&c.protocol, {&in.protocol, &result.protocol}},
        {&c.username, {&in.username, &result.username}},
        {&c.password, {&in.password, &result.password}},
        {&c.hostname, {&in.hostname, &result.hostname}},
        {&c.port, {&in.port, &result.port}},
        {&c.pathname, {&in.pathname, &result.pathname}},
        {&c.search, {&in.search, &result.search}},
        {&c.hash, {&in.hash, &result.hash}},
    }};
    for (const auto& [component, target] : steps) {
        auto matched = component->exec(*target.first);
        // A single component that does not match discards the partly filled result.
        if (!matched) return std::nullopt;
        *target.second = std::move(*matched);
    }
    return result;
}

}  // namespace

}  // namespace qv
