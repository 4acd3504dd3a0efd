#pragma once
// A compiled component of a URL pattern: https://urlpattern.spec.whatwg.org/#component

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "base/url_pattern/url_pattern.h"
#include "base/url_pattern/parser.h"
#include "base/url_pattern/regex.h"

namespace qv::url_pattern {

class Component {
public:
    // https://urlpattern.spec.whatwg.org/#compile-a-component
    static Result<Component> compile(std::string_view input, EncodingCallback encoding_callback,
                                     const Options& options);

    const std::string& pattern_string() const { return pattern_string_; }
    bool has_regexp_groups() const { return has_regexp_groups_; }

    bool test(std::string_view input) const;
    // https://urlpattern.spec.whatwg.org/#create-a-component-match-result, for a match.
    std::optional<UrlPatternComponentResult> exec(std::string_view input) const;

private:
    // Most components need no regular expression: a fixed text compares as text,
    // and a lone "*" matches anything a URL component holds.
    enum class Shape : unsigned char { regex, fixed_text, full_wildcard };

    bool full_wildcard_applies(std::string_view input) const;

    std::string pattern_string_;
    Regex regular_expression_;
    std::vector<std::string> group_names_;
    bool has_regexp_groups_ = false;
    Shape shape_ = Shape::regex;
    std::string fixed_text_;
};

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol);

}  // namespace qv::url_pattern
