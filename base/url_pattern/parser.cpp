/*
 * Converts pattern text into a list of Parts and back again. parse_pattern_string tokenizes
 * strictly and hands the tokens to PatternParser. The parser gathers consecutive literal text in
 * pending_fixed_value_ and emits it as one fixed-text part before each group or at the end,
 * passing literal text through the caller's encoding callback.
 * generate_regular_expression_and_name_list compiles the parts into one anchored regexp with one
 * capture per non-fixed part. generate_pattern_string writes the parts back as pattern text,
 * adding braces and backslashes wherever a plain rendering would parse differently.
 */
#include "base/url_pattern/parser.h"

#include <optional>

#include "base/text/ascii.h"
#include "base/url_pattern/tokenizer.h"

namespace qv::url_pattern {

Options default_options() { return Options{}; }
// Hostnames split segments at '.' and have no prefix character. Pathnames split at '/' and let a
// group absorb a leading '/'.
Options hostname_options() { return Options{".", "", false}; }
Options pathname_options() { return Options{"/", "/", false}; }

namespace {

constexpr std::string_view full_wildcard_regexp_value = ".*";

// https://urlpattern.spec.whatwg.org/#generate-a-segment-wildcard-regexp
std::string generate_segment_wildcard_regexp(const Options& options) {
    // The delimiter is regexp-escaped, so pathname options give "[^\/]+?": one or more characters
    // up to the next '/'.
    return "[^" + escape_regexp_string(options.delimiter_code_point) + "]+?";
}

// https://urlpattern.spec.whatwg.org/#convert-a-modifier-to-a-string
std::string_view modifier_to_string(Part::Modifier modifier) {
    // none maps to "", so callers can append the result unconditionally.
    switch (modifier) {
    case Part::Modifier::zero_or_more: return "*";
    case Part::Modifier::optional: return "?";
    case Part::Modifier::one_or_more: return "+";
    case Part::Modifier::none: break;
    }
    return "";
}

// options_ is held by reference, so the Options passed in must outlive the parser.
// parse_pattern_string builds and runs it within one expression.
class PatternParser {
public:
    PatternParser(std::vector<Token> tokens, const Options& options, EncodingCallback encoding_callback)
        : tokens_(std::move(tokens)),
          options_(options),
          encoding_callback_(std::move(encoding_callback)),
          segment_wildcard_regexp_(generate_segment_wildcard_regexp(options)) {}

    Result<std::vector<Part>> run();

private:
    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-token
    const Token* try_consume(TokenType type) {
        // Looks only at the current token and advances past it when the type matches. run's loop
        // condition keeps index_ in range.
        const Token& next = tokens_[index_];
        if (next.type != type) return nullptr;
        ++index_;
        return &next;
    }
    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-modifier-token
    const Token* try_consume_modifier() {
        if (const Token* token = try_consume(TokenType::other_modifier)) return token;
        return try_consume(TokenType::asterisk);
    }
    // https://urlpattern.spec.whatwg.org/#try-to-consume-a-regexp-or-wildcard-token
    const Token* try_consume_regexp_or_wildcard(const Token* name_token) {
        const Token* token = try_consume(TokenType::regexp);
        // '*' is taken as a wildcard only when no name precedes it. In ":id*" it is left to be
        // read as the modifier.
        if (name_token == nullptr && token == nullptr) token = try_consume(TokenType::asterisk);
        return token;
    }
    // https://urlpattern.spec.whatwg.org/#consume-text
    std::string consume_text() {
        // Collects the literal prefix or suffix inside a "{...}" group, such as the "/" in
        // "{/:id}".
        std::string result;
        while (true) {
            const Token* token = try_consume(TokenType::character);
            if (token == nullptr) token = try_consume(TokenType::escaped_character);
            if (token == nullptr) break;
            result += token->value;
        }
        return result;
    }
    Result<void> maybe_add_part_from_pending_fixed_value();
    Result<void> add_part(std::string prefix, const Token* name_token, const Token* regexp_or_wildcard_token,
                          std::string suffix, const Token* modifier_token);
    bool is_duplicate_name(const std::string& name) const {
        for (const Part& part : parts_) {
            if (part.name == name) return true;
        }
        return false;
    }

    std::vector<Token> tokens_;
    const Options& options_;
    EncodingCallback encoding_callback_;
    // Precomputed so add_part can recognise an explicit regexp that equals the segment wildcard.
    std::string segment_wildcard_regexp_;
    std::vector<Part> parts_;
    // Literal text waiting to become a part. It is flushed before any group part, so parts_ keeps
    // the input's order.
    std::string pending_fixed_value_;
    std::size_t index_ = 0;
    // Unnamed groups get the names "0", "1", ... in order of appearance.
    int next_numeric_name_ = 0;
};

// https://urlpattern.spec.whatwg.org/#maybe-add-a-part-from-the-pending-fixed-value
Result<void> PatternParser::maybe_add_part_from_pending_fixed_value() {
    // Empty pending text adds nothing. The text is cleared only once encoding succeeds.
    if (pending_fixed_value_.empty()) return {};
    auto encoded = encoding_callback_(pending_fixed_value_);
    if (!encoded) return std::move(encoded).take_error();
    pending_fixed_value_.clear();
    Part part;
    part.type = Part::Type::fixed_text;
    part.value = std::move(*encoded);
    parts_.push_back(std::move(part));
    return {};
}

// https://urlpattern.spec.whatwg.org/#add-a-part
Result<void> PatternParser::add_part(std::string prefix, const Token* name_token,
                                     const Token* regexp_or_wildcard_token, std::string suffix,
                                     const Token* modifier_token) {
    Part::Modifier modifier = Part::Modifier::none;
    if (modifier_token != nullptr) {
        if (modifier_token->value == "?") modifier = Part::Modifier::optional;
        else if (modifier_token->value == "*") modifier = Part::Modifier::zero_or_more;
        else if (modifier_token->value == "+") modifier = Part::Modifier::one_or_more;
    }
    // With no name, regexp or modifier, "{abc}" is plain literal text and merges into the pending
    // text.
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr && modifier == Part::Modifier::none) {
        pending_fixed_value_ += prefix;
        return {};
    }
    if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return added;
    // A modifier on pure text, as in "{abc}?", makes an optional fixed-text part, while "{}?" adds
    // nothing.
    if (name_token == nullptr && regexp_or_wildcard_token == nullptr) {
        if (prefix.empty()) return {};
        auto encoded = encoding_callback_(prefix);
        if (!encoded) return std::move(encoded).take_error();
        Part part;
        part.type = Part::Type::fixed_text;
        part.value = std::move(*encoded);
        part.modifier = modifier;
        parts_.push_back(std::move(part));
        return {};
    }
    std::string regexp_value;
    // A name without a regexp, as in ":id", is a segment wildcard.
    if (regexp_or_wildcard_token == nullptr) {
        regexp_value = segment_wildcard_regexp_;
    } else if (regexp_or_wildcard_token->type == TokenType::asterisk) {
        regexp_value = full_wildcard_regexp_value;
    } else {
        regexp_value = regexp_or_wildcard_token->value;
    }
    Part::Type type = Part::Type::regexp;
    // A regexp equal to either wildcard is stored by type with an empty value, so "(.*)" and "*"
    // yield the same part.
    if (regexp_value == segment_wildcard_regexp_) {
        type = Part::Type::segment_wildcard;
        regexp_value.clear();
    } else if (regexp_value == full_wildcard_regexp_value) {
        type = Part::Type::full_wildcard;
        regexp_value.clear();
    }
    std::string name;
    if (name_token != nullptr) {
        name = name_token->value;
    } else if (regexp_or_wildcard_token != nullptr) {
        name = std::to_string(next_numeric_name_++);
    }
    // For example, "/:a/:a" fails here.
    if (is_duplicate_name(name)) return fail("duplicate group name in pattern");
    // Only the prefix and suffix go through the encoding callback; a regexp value is stored as
    // written.
    auto encoded_prefix = encoding_callback_(prefix);
    if (!encoded_prefix) return std::move(encoded_prefix).take_error();
    auto encoded_suffix = encoding_callback_(suffix);
    if (!encoded_suffix) return std::move(encoded_suffix).take_error();
    Part part;
    part.type = type;
    part.value = std::move(regexp_value);
    part.modifier = modifier;
    part.name = std::move(name);
    part.prefix = std::move(*encoded_prefix);
    part.suffix = std::move(*encoded_suffix);
    parts_.push_back(std::move(part));
    return {};
}

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>> PatternParser::run() {
    while (index_ < tokens_.size()) {
        const Token* char_token = try_consume(TokenType::character);
        const Token* name_token = try_consume(TokenType::name);
        const Token* regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
        if (name_token != nullptr || regexp_or_wildcard_token != nullptr) {
            // A character before a name or regexp becomes the group's prefix only if it equals the
            // prefix character. With pathname options the '/' in "/:id" is a prefix, but the 'a'
            // in "a:id" becomes literal text.
            std::string prefix = char_token != nullptr ? char_token->value : std::string();
            if (!prefix.empty() && prefix != options_.prefix_code_point) {
                pending_fixed_value_ += prefix;
                prefix.clear();
            }
            // Flushing here places the literal text ahead of the new part.
            if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return std::move(added).take_error();
            const Token* modifier_token = try_consume_modifier();
            if (auto added = add_part(std::move(prefix), name_token, regexp_or_wildcard_token, {}, modifier_token);
                !added) {
                return std::move(added).take_error();
            }
            continue;
        }
        // A character consumed above that started no group is plain literal text, as is an escaped
        // character.
        const Token* fixed_token = char_token;
        if (fixed_token == nullptr) fixed_token = try_consume(TokenType::escaped_character);
        if (fixed_token != nullptr) {
            pending_fixed_value_ += fixed_token->value;
            continue;
        }
        if (try_consume(TokenType::open) != nullptr) {
            // The group form is "{prefix :name(regexp) suffix}modifier", with every piece
            // optional. A missing close fails.
            std::string prefix = consume_text();
            name_token = try_consume(TokenType::name);
            regexp_or_wildcard_token = try_consume_regexp_or_wildcard(name_token);
            std::string suffix = consume_text();
            if (try_consume(TokenType::close) == nullptr) return fail("unclosed group in pattern");
            const Token* modifier_token = try_consume_modifier();
            if (auto added = add_part(std::move(prefix), name_token, regexp_or_wildcard_token, std::move(suffix),
                                      modifier_token);
                !added) {
                return std::move(added).take_error();
            }
            continue;
        }
        // Any other token here, such as a modifier with nothing to apply to, fails unless it is
        // the end token.
        if (auto added = maybe_add_part_from_pending_fixed_value(); !added) return std::move(added).take_error();
        if (try_consume(TokenType::end) == nullptr) return fail("unexpected character in pattern");
    }
    return std::move(parts_);
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#parse-a-pattern-string
Result<std::vector<Part>> parse_pattern_string(std::string_view input, const Options& options,
                                               EncodingCallback encoding_callback) {
    auto tokens = tokenize(input, TokenizePolicy::strict);
    if (!tokens) return std::move(tokens).take_error();
    return PatternParser(std::move(*tokens), options, std::move(encoding_callback)).run();
}

// https://urlpattern.spec.whatwg.org/#generate-a-regular-expression-and-name-list
std::pair<std::string, std::vector<std::string>> generate_regular_expression_and_name_list(
    const std::vector<Part>& parts, const Options& options) {
    // names receives the group names in the same order as the captures appear in the regexp.
    std::string result = "^";
    std::vector<std::string> names;
    for (const Part& part : parts) {
        if (part.type == Part::Type::fixed_text) {
            // Fixed text is escaped. With a modifier it is wrapped in a non-capturing group so the
            // modifier covers all of it, as in "(?:abc)?".
            if (part.modifier == Part::Modifier::none) {
                result += escape_regexp_string(part.value);
            } else {
                result += "(?:" + escape_regexp_string(part.value) + ")";
                result += modifier_to_string(part.modifier);
            }
            continue;
        }
        names.push_back(part.name);
        std::string regexp_value = part.value;
        // Wildcard parts were stored with an empty value, so their regexp is rebuilt from the
        // options here.
        if (part.type == Part::Type::segment_wildcard) {
            regexp_value = generate_segment_wildcard_regexp(options);
        } else if (part.type == Part::Type::full_wildcard) {
            regexp_value = full_wildcard_regexp_value;
        }
        if (part.prefix.empty() && part.suffix.empty()) {
            // '*' and '+' sit inside the capture, so all repetitions land in a single group.
            if (part.modifier == Part::Modifier::none || part.modifier == Part::Modifier::optional) {
                result += "(" + regexp_value + ")";
                result += modifier_to_string(part.modifier);
            } else {
                result += "((?:" + regexp_value + ")";
                result += modifier_to_string(part.modifier);
                result += ")";
            }
            continue;
        }
        // With pathname options, "/:id" becomes "(?:\/([^\/]+?))".
        if (part.modifier == Part::Modifier::none || part.modifier == Part::Modifier::optional) {
            result += "(?:" + escape_regexp_string(part.prefix) + "(" + regexp_value + ")" +
                      escape_regexp_string(part.suffix) + ")";
            result += modifier_to_string(part.modifier);
            continue;
        }
        // "/:id+" becomes "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))". For "/a/b" it captures "a/b" in
        // one group, inner '/' included. For '*' a trailing '?' makes the whole group optional.
        result += "(?:" + escape_regexp_string(part.prefix) + "((?:" + regexp_value + ")(?:" +
                  escape_regexp_string(part.suffix) + escape_regexp_string(part.prefix) + "(?:" + regexp_value +
                  "))*)" + escape_regexp_string(part.suffix) + ")";
        if (part.modifier == Part::Modifier::zero_or_more) result += "?";
    }
    result += "$";
    return {std::move(result), std::move(names)};
}

// https://urlpattern.spec.whatwg.org/#generate-a-pattern-string
std::string generate_pattern_string(const std::vector<Part>& parts, const Options& options) {
    std::string result;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const Part& part = parts[index];
        const Part* previous = index > 0 ? &parts[index - 1] : nullptr;
        const Part* next = index + 1 < parts.size() ? &parts[index + 1] : nullptr;
        if (part.type == Part::Type::fixed_text) {
            if (part.modifier == Part::Modifier::none) {
                result += escape_pattern_string(part.value);
                continue;
            }
            result += "{" + escape_pattern_string(part.value) + "}";
            result += modifier_to_string(part.modifier);
            continue;
        }
        // Names starting with a digit are the auto-assigned ones and are not written out; only
        // custom names print as ":name".
        const bool custom_name = !text::is_ascii_digit(part.name[0]);
        // Braces are needed for any suffix, or for a prefix other than the prefix character,
        // because only that character is reabsorbed without braces.
        bool needs_grouping =
            !part.suffix.empty() || (!part.prefix.empty() && part.prefix != options.prefix_code_point);
        // A custom-named segment wildcard followed directly by text starting with a name
        // character, or by a numbered group, would merge on reparse. For example, ":id" then "x"
        // reads as ":idx", and ":id" then "(\d+)" gives id that regexp, so braces are added.
        if (!needs_grouping && custom_name && part.type == Part::Type::segment_wildcard &&
            part.modifier == Part::Modifier::none && next != nullptr && next->prefix.empty() && next->suffix.empty()) {
            if (next->type == Part::Type::fixed_text) {
                std::size_t length = 0;
                needs_grouping = !next->value.empty() &&
                                 is_valid_name_code_point(decode_code_point(next->value, 0, length), false);
            } else {
                needs_grouping = text::is_ascii_digit(next->name[0]);
            }
        }
        // If the previous literal ends in the prefix character and this part has no prefix, "/:id"
        // would reabsorb the '/' as a prefix; "{:id}" keeps it literal.
        if (!needs_grouping && part.prefix.empty() && previous != nullptr &&
            previous->type == Part::Type::fixed_text && !previous->value.empty() &&
            !options.prefix_code_point.empty() && previous->value.back() == options.prefix_code_point[0]) {
            needs_grouping = true;
        }
        if (needs_grouping) result += "{";
        result += escape_pattern_string(part.prefix);
        if (custom_name) result += ":" + part.name;
        if (part.type == Part::Type::regexp) {
            result += "(" + part.value + ")";
        } else if (part.type == Part::Type::segment_wildcard && !custom_name) {
            result += "(" + generate_segment_wildcard_regexp(options) + ")";
        } else if (part.type == Part::Type::full_wildcard) {
            // An unnamed full wildcard prints as "*" except right after a non-fixed part with no
            // modifier, where "*" would read as that part's modifier. So after ":id" it prints
            // "(.*)", and a custom name always gets "(.*)".
            if (!custom_name && (previous == nullptr || previous->type == Part::Type::fixed_text ||
                                 previous->modifier != Part::Modifier::none || needs_grouping ||
                                 !part.prefix.empty())) {
                result += "*";
            } else {
                result += "(";
                result += full_wildcard_regexp_value;
                result += ")";
            }
        }
        // A suffix starting with a name character would continue the name on reparse, so a
        // backslash separates them, as in "{:id\x}".
        if (part.type == Part::Type::segment_wildcard && custom_name && !part.suffix.empty()) {
            std::size_t length = 0;
            if (is_valid_name_code_point(decode_code_point(part.suffix, 0, length), false)) result += "\\";
        }
        result += escape_pattern_string(part.suffix);
        if (needs_grouping) result += "}";
        result += modifier_to_string(part.modifier);
    }
    return result;
}

// https://urlpattern.spec.whatwg.org/#escape-a-regexp-string
std::string escape_regexp_string(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        // Works byte by byte, so "a.b" becomes "a\.b" and multi-byte characters pass through
        // unchanged.
        if (std::string_view(".+*?^${}()[]|/\\").find(c) != std::string_view::npos) result += '\\';
        result += c;
    }
    return result;
}

// https://urlpattern.spec.whatwg.org/#escape-a-pattern-string
std::string escape_pattern_string(std::string_view input) {
    std::string result;
    result.reserve(input.size());
    for (char c : input) {
        // For example, "a:b" becomes "a\:b" and "*" becomes "\*".
        if (std::string_view("+*?:{}()\\").find(c) != std::string_view::npos) result += '\\';
        result += c;
    }
    return result;
}

}  // namespace qv::url_pattern
