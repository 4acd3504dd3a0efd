/*
 * Compiles one URL pattern component and matches text against it. compile parses the pattern
 * string into parts, generates a regular expression with its group names and a canonical pattern
 * string, and sorts the parts into a Shape. test and exec take a shortcut for fixed text and for a
 * lone full wildcard, and otherwise fall back to the regular expression, which is compiled for
 * every shape.
 */
#include "base/url_pattern/component.h"

namespace qv::url_pattern {

// https://urlpattern.spec.whatwg.org/#compile-a-component
Result<Component> Component::compile(std::string_view input, EncodingCallback encoding_callback,
                                     const Options& options) {
    auto parts = parse_pattern_string(input, options, encoding_callback);
    if (!parts) return std::move(parts).take_error();
    auto [regular_expression_string, names] = generate_regular_expression_and_name_list(*parts, options);
    auto regex = Regex::compile(regular_expression_string, options.ignore_case);
    if (!regex) return std::move(regex).take_error();

    Component component;
    component.pattern_string_ = generate_pattern_string(*parts, options);
    component.regular_expression_ = std::move(*regex);
    component.group_names_ = std::move(names);
    for (const Part& part : *parts) {
        // Any regexp part, anywhere in the list, sets the flag.
        if (part.type == Part::Type::regexp) component.has_regexp_groups_ = true;
    }

    bool all_fixed = true;
    for (const Part& part : *parts) {
        // A part counts as fixed only when it has no modifier. An empty parts list also leaves
        // this true, giving fixed text "" that matches only empty input.
        all_fixed = all_fixed && part.type == Part::Type::fixed_text && part.modifier == Part::Modifier::none;
    }
    // Plain comparison is case-sensitive, so ignore_case keeps the regex shape.
    if (all_fixed && !options.ignore_case) {
        component.shape_ = Shape::fixed_text;
        for (const Part& part : *parts) component.fixed_text_ += part.value;
    } else if (parts->size() == 1 && (*parts)[0].type == Part::Type::full_wildcard &&
               (*parts)[0].modifier == Part::Modifier::none && (*parts)[0].prefix.empty() &&
               (*parts)[0].suffix.empty()) {
        component.shape_ = Shape::full_wildcard;
    }
    return component;
}

// "^(.*)$" matches any text without an ECMAScript line terminator; such text
// (LF, CR, U+2028, U+2029) is left to the regular expression.
bool Component::full_wildcard_applies(std::string_view input) const {
    return input.find_first_of("\n\r") == std::string_view::npos &&
           input.find("\xE2\x80\xA8") == std::string_view::npos && input.find("\xE2\x80\xA9") == std::string_view::npos;
}

bool Component::test(std::string_view input) const {
    switch (shape_) {
    case Shape::fixed_text: return input == fixed_text_;
    case Shape::full_wildcard:
        // Input holding a line terminator falls through to the regular expression.
        if (full_wildcard_applies(input)) return true;
        break;
    case Shape::regex: break;
    }
    return regular_expression_.matches(input);
}

std::optional<UrlPatternComponentResult> Component::exec(std::string_view input) const {
    UrlPatternComponentResult result;
    result.input = std::string(input);
    if (shape_ == Shape::fixed_text) {
        // A fixed-text match captures no groups.
        if (input != fixed_text_) return std::nullopt;
        return result;
    }
    if (shape_ == Shape::full_wildcard && full_wildcard_applies(input)) {
        // The single full-wildcard part has one group name, which captures the whole input.
        result.groups[group_names_[0]] = std::string(input);
        return result;
    }
    auto captures = regular_expression_.exec(input);
    if (!captures) return std::nullopt;
    // Captures are paired with names by position, stopping at whichever list is shorter.
    for (std::size_t i = 0; i < captures->size() && i < group_names_.size(); ++i) {
        result.groups[group_names_[i]] = std::move((*captures)[i]);
    }
    return result;
}

// https://urlpattern.spec.whatwg.org/#protocol-component-matches-a-special-scheme
bool protocol_component_matches_special_scheme(const Component& protocol) {
    for (std::string_view scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
        // The protocol matches if any of the six special schemes passes test.
        if (protocol.test(scheme)) return true;
    }
    return false;
}

}  // namespace qv::url_pattern
