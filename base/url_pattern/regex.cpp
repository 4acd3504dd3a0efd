// ICU's regular expressions run URL Pattern's ECMAScript regular expressions.
// Against the conformance data it does best of the engines at hand: it has the
// class set operations of ECMAScript's "v" flag ("--", "&&"), rejects unknown
// escapes when asked, and is linked already for IDNA.
#include "base/url_pattern/regex.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace qv::url_pattern {
namespace {

// NOTE: "[^]" is ECMAScript for "any character" (segment wildcards with no
// delimiter produce it); ICU reads it as an unclosed class, so it is spelled
// "[\s\S]". An escaped "\[" is left alone.
std::string with_ecmascript_any_class_spelled_for_icu(const std::string& pattern) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '\\' && i + 1 < pattern.size()) {
            out.append(pattern, i, 2);
            ++i;
        } else if (pattern.compare(i, 3, "[^]") == 0) {
            out += "[\\s\\S]";
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// NOTE: ECMAScript puts no bound on backtracking, so nested quantifiers such as
// "(a*)*b" take exponential time on a crafted URL. A match that runs past this
// many steps of ICU's engine (on the order of a millisecond each) counts as no
// match: a pattern check fails closed instead of holding the thread.
constexpr int32_t match_step_limit = 200;

}  // namespace

struct Regex::Code {
    std::unique_ptr<icu::RegexPattern> pattern;
};

Result<Regex> Regex::compile(const std::string& pattern, bool ignore_case) {
    uint32_t flags = UREGEX_ERROR_ON_UNKNOWN_ESCAPES;
    if (ignore_case) flags |= UREGEX_CASE_INSENSITIVE;
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error{};
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(with_ecmascript_any_class_spelled_for_icu(pattern)), flags, parse_error, status));
    if (U_FAILURE(status) || !compiled) return fail("invalid regular expression in pattern");
    auto code = std::make_shared<Code>();
    code->pattern = std::move(compiled);
    Regex regex;
    regex.code_ = std::move(code);
    return regex;
}

std::optional<Regex::Captures> Regex::exec(std::string_view input) const {
    if (input.size() > INT32_MAX) return std::nullopt;
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(input.data(), static_cast<int32_t>(input.size())));
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(code_->pattern->matcher(text, status));
    if (matcher) matcher->setTimeLimit(match_step_limit, status);
    // The whole input must match: "^...$" alone would also accept a final line terminator.
    if (U_FAILURE(status) || !matcher || !matcher->matches(status) || U_FAILURE(status)) return std::nullopt;
    Captures captures;
    const int32_t groups = matcher->groupCount();
    captures.reserve(static_cast<std::size_t>(groups));
    for (int32_t i = 1; i <= groups; ++i) {
        if (matcher->start(i, status) < 0) {
            captures.emplace_back();
            continue;
        }
        std::string group;
        matcher->group(i, status).toUTF8String(group);
        captures.emplace_back(std::move(group));
    }
    return captures;
}

bool Regex::matches(std::string_view input) const { return exec(input).has_value(); }

}  // namespace qv::url_pattern
