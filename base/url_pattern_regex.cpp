// PCRE2 as the ECMAScript regular-expression engine of URL Pattern.
// It reads UTF-8 directly, takes ECMAScript's \u escapes (ALT_BSUX), and with
// DOLLAR_ENDONLY its "$" means the end of input as in ECMAScript; ALLOW_EMPTY_CLASS
// gives "[^]" ECMAScript's meaning (any character), which segment wildcards with
// no delimiter produce.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "base/url_pattern_regex.h"

#include <pcre2.h>

namespace qv::url_pattern {

// Owns one compiled pattern and frees it on destruction; a Regex holds it through the shared
// pointer made in compile, so Regex values that copy code_ share one compiled pattern.
struct Regex::Code {
    pcre2_code* code = nullptr;
    // pcre2_code_free does nothing with a null pointer, so a Code that never received a pattern is
    // destroyed without harm.
    ~Code() { pcre2_code_free(code); }
};

Result<Regex> Regex::compile(const std::string& pattern, bool ignore_case) {
    std::unique_ptr<pcre2_compile_context, decltype(&pcre2_compile_context_free)> context(
        pcre2_compile_context_create(nullptr), &pcre2_compile_context_free);
    if (!context) return fail("out of memory");
    pcre2_set_compile_extra_options(context.get(), PCRE2_EXTRA_ALT_BSUX);
    // MATCH_INVALID_UTF lets exec run on input that is not valid UTF-8: invalid sequences simply
    // never match, rather than making pcre2_match fail.
    std::uint32_t options = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF | PCRE2_DOLLAR_ENDONLY | PCRE2_ALT_BSUX |
                            PCRE2_ALLOW_EMPTY_CLASS;
    if (ignore_case) options |= PCRE2_CASELESS;
    int error = 0;
    PCRE2_SIZE error_offset = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error,
                                     &error_offset, context.get());
    // PCRE2's error code and offset are dropped; every compile failure reports this one message.
    if (code == nullptr) return fail("invalid regular expression in pattern");
    auto owned = std::make_shared<Code>();
    owned->code = code;
    Regex regex;
    regex.code_ = std::move(owned);
    return regex;
}

// Matches from offset 0 without anchoring options, so only anchors written in the pattern tie the
// match to the input's ends; group 0 is left out of the captures.
std::optional<Regex::Captures> Regex::exec(std::string_view input) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_->code, nullptr), &pcre2_match_data_free);
    if (!data) return std::nullopt;
    int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(input.data()), input.size(), 0, 0, data.get(),
                         nullptr);
    // A negative code is either no match or a matching error; both give no result alike.
    if (rc < 0) return std::nullopt;
    std::uint32_t groups = 0;
    pcre2_pattern_info(code_->code, PCRE2_INFO_CAPTURECOUNT, &groups);
    const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.get());
    Captures captures;
    captures.reserve(groups);
    for (std::uint32_t i = 1; i <= groups; ++i) {
        // A group that took no part in the match gives an empty entry. For example, "(a)|(b)" on
        // "a" returns rc 2 with two groups: group 1 copies "a", and group 2 has i = 2 >= rc, so it
        // stays empty.
        if (static_cast<int>(i) >= rc || ovector[2 * i] == PCRE2_UNSET) {
            captures.emplace_back();
        } else {
            captures.emplace_back(std::string(input.substr(ovector[2 * i], ovector[2 * i + 1] - ovector[2 * i])));
        }
    }
    return captures;
}

// Builds and discards the captures; only whether the match succeeded is kept.
bool Regex::matches(std::string_view input) const { return exec(input).has_value(); }

}  // namespace qv::url_pattern
