/*
 * Declares the URL Pattern interface: a pattern is created from a constructor string with an
 * optional base URL, or from a UrlPatternInit, and is then tested or executed against a parsed
 * Url, a URL string or an init. exec gives, for each component, the input text that matched and
 * its named groups. A UrlPattern holds only a shared pointer to const compiled components, so its
 * copies share them.
 */
#pragma once
// WHATWG URL Pattern (https://urlpattern.spec.whatwg.org/).

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "base/url/url.h"

namespace qv {

// https://urlpattern.spec.whatwg.org/#dictdef-urlpatterninit
struct UrlPatternInit {
    // Any component left unset becomes "*" when a pattern is created from this init.
    std::optional<std::string> protocol, username, password, hostname, port, pathname, search,
        hash, base_url;
};

struct UrlPatternOptions {
    bool ignore_case = false;
};

struct UrlPatternComponentResult {
    std::string input;
    // This maps each group name to its captured text; an unset value stands for a group that took
    // part in no match.
    std::map<std::string, std::optional<std::string>> groups;
};

struct UrlPatternResult {
    UrlPatternComponentResult protocol, username, password, hostname, port, pathname, search, hash;
};

class UrlPattern {
public:
    // https://urlpattern.spec.whatwg.org/#parse-a-constructor-string
    static Result<UrlPatternInit> parse_constructor_string(std::string_view input);

    // A string without a protocol needs base_url, or creation fails.
    static Result<UrlPattern> create(std::string_view input,
                                     std::optional<std::string_view> base_url = std::nullopt,
                                     UrlPatternOptions options = {});
    static Result<UrlPattern> create(const UrlPatternInit& init, UrlPatternOptions options = {});

    // Matches a parsed URL against all eight components.
    bool test(const Url& url) const;
    // A URL or base that does not parse yields false.
    bool test(std::string_view input, std::optional<std::string_view> base_url = std::nullopt) const;
    bool test(const UrlPatternInit& input) const;
    std::optional<UrlPatternResult> exec(std::string_view input,
                                         std::optional<std::string_view> base_url = std::nullopt) const;
    std::optional<UrlPatternResult> exec(const UrlPatternInit& input) const;

    // The pattern strings of the components.
    const std::string& protocol() const;
    const std::string& username() const;
    const std::string& password() const;
    const std::string& hostname() const;
    const std::string& port() const;
    const std::string& pathname() const;
    const std::string& search() const;
    const std::string& hash() const;
    bool has_regexp_groups() const;

    struct Compiled;  // the compiled components, shared and immutable

private:
    // The const pointee means matching and the pattern-string getters never change what copies
    // share.
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace qv
