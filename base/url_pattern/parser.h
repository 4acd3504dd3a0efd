/*
 * Declares the types and entry points that turn a pattern string into a list of Part values and
 * turn such a list into either a regular expression with its list of group names or a normalised
 * pattern string. parse_pattern_string takes Options and an EncodingCallback, and its output
 * vector is the input that both generators take.
 */
#pragma once
// Pattern strings: https://urlpattern.spec.whatwg.org/#pattern-strings
// Parsing into parts, and turning parts into a regular expression or back into
// a normalised pattern string.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result/result.h"

namespace qv::url_pattern {

// https://urlpattern.spec.whatwg.org/#part
struct Part {
    // The kind of piece: literal text, a regexp group, a wildcard that stays within one segment,
    // or a wildcard that spans everything.
    enum class Type : std::uint8_t { fixed_text, regexp, segment_wildcard, full_wildcard };
    // How many times the part may occur: once, at most once, any number of times, or at least
    // once.
    enum class Modifier : std::uint8_t { none, optional, zero_or_more, one_or_more };

    Type type = Type::fixed_text;
    std::string value;
    Modifier modifier = Modifier::none;
    std::string name;
    std::string prefix;
    std::string suffix;
};

// https://urlpattern.spec.whatwg.org/#options
struct Options {
    // Held as a string rather than a single character, so one code point of several UTF-8 bytes
    // fits.
    std::string delimiter_code_point;
    std::string prefix_code_point;
    // UrlPattern::create copies this from UrlPatternOptions into the options for pathname, search
    // and hash.
    bool ignore_case = false;
};

// https://urlpattern.spec.whatwg.org/#default-options and its neighbours.
Options default_options();
// UrlPattern::create compiles the hostname component with these options.
Options hostname_options();
// UrlPattern::create uses these for the pathname only when the protocol component matches a
// special scheme; otherwise the pathname gets default options.
Options pathname_options();

// https://urlpattern.spec.whatwg.org/#encoding-callback
using EncodingCallback = std::function<Result<std::string>(std::string_view input)>;

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               EncodingCallback encoding_callback);

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
std::pair<std::string, std::vector<std::string>> generate_regular_expression_and_name_list(
    const std::vector<Part>& parts, const Options& options);

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options);

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input);
// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input);

}  // namespace qv::url_pattern
