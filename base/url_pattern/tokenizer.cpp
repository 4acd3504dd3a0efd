/*
 * Splits a UTF-8 pattern into tokens one code point at a time, recording byte positions. The
 * Tokenizer keeps three cursors: index_ is where the current token starts, next_index_ is just
 * past the last decoded code point, and code_point_ holds that code point. Each added token
 * records index_ as its start and then moves index_ to the given next position, and that move is
 * what advances the main loop in run. When the policy is strict, any tokenizing error fails the
 * whole call. When it is lenient, the bad text becomes an invalid_character token and scanning
 * resumes after it. A finished run always ends with one end token.
 */
#include "base/url_pattern/tokenizer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace qv::url_pattern {

// U8_NEXT reads at most four bytes, enough for the longest UTF-8 sequence, and advances offset
// past what it consumed; a negative result means an ill-formed sequence. For example, the bytes C3
// A9 decode to U+00E9 with a length of 2. Every caller in this file passes an index inside the
// input.
char32_t decode_code_point(std::string_view input, std::size_t index, std::size_t& length) {
    int32_t offset = 0;
    UChar32 c = 0;
    const auto* bytes = reinterpret_cast<const uint8_t*>(input.data() + index);
    const auto available = static_cast<int32_t>(std::min<std::size_t>(input.size() - index, 4));
    U8_NEXT(bytes, offset, available, c);
    length = static_cast<std::size_t>(offset);
    return c < 0 ? U'\uFFFD' : static_cast<char32_t>(c);
}

// IdentifierStart and IdentifierPart of ECMAScript.
// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t code_point, bool first) {
    const auto c = static_cast<UChar32>(code_point);
    // '$' and '_' are accepted in any position, including the first.
    if (c == '$' || c == '_') return true;
    if (first) return u_hasBinaryProperty(c, UCHAR_ID_START);
    // After the first position, ZWNJ (U+200C) and ZWJ (U+200D) are also accepted. For example, in
    // ":a1" the '1' may continue a name but could not start one.
    return c == 0x200C || c == 0x200D || u_hasBinaryProperty(c, UCHAR_ID_CONTINUE);
}

namespace {

class Tokenizer {
public:
    Tokenizer(std::string_view input, TokenizePolicy policy) : input_(input), policy_(policy) {}

    Result<std::vector<Token>> run();

private:
    // https://urlpattern.spec.whatwg.org/#get-the-next-code-point
    void get_next_code_point() {
        std::size_t length = 0;
        // A zero-length decode would stall the cursor, so progress relies on decode_code_point
        // consuming at least one byte.
        code_point_ = decode_code_point(input_, next_index_, length);
        next_index_ += length;
    }
    // https://urlpattern.spec.whatwg.org/#seek-and-get-the-next-code-point
    void seek_and_get_next_code_point(std::size_t index) {
        next_index_ = index;
        get_next_code_point();
    }
    // https://urlpattern.spec.whatwg.org/#add-a-token
    void add_token(TokenType type, std::size_t next_position, std::size_t value_position, std::size_t value_length) {
        // The token's index is the start of the whole token, but its value is only the given
        // slice. For ":id" at 0, the index is 0 and the value is "id".
        tokens_.push_back(Token{type, index_, std::string(input_.substr(value_position, value_length))});
        // Moving index_ here is what lets run's loop continue after the token.
        index_ = next_position;
    }
    // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-length
    void add_token_with_default_length(TokenType type, std::size_t next_position, std::size_t value_position) {
        add_token(type, next_position, value_position, next_position - value_position);
    }
    // https://urlpattern.spec.whatwg.org/#add-a-token-with-default-position-and-length
    void add_token_with_default_position_and_length(TokenType type) {
        add_token_with_default_length(type, next_index_, index_);
    }
    // https://urlpattern.spec.whatwg.org/#process-a-tokenizing-error
    Result<void> process_tokenizing_error(std::size_t next_position, std::size_t value_position) {
        // In strict mode the first error aborts tokenizing.
        if (policy_ == TokenizePolicy::strict) return fail("invalid pattern");
        // In lenient mode the invalid token covers value_position up to next_position, and
        // scanning restarts at next_position.
        add_token_with_default_length(TokenType::invalid_character, next_position, value_position);
        return {};
    }
    // The last code point of the input starts at `position`.
    bool is_last_code_point(std::size_t position) const {
        std::size_t length = 0;
        decode_code_point(input_, position, length);
        // This holds when the code point at position reaches the end of the input, so there is
        // nothing after it to pair with.
        return position + length >= input_.size();
    }
    Result<void> tokenize_name();
    Result<void> tokenize_regexp();

    std::string_view input_;
    TokenizePolicy policy_ = TokenizePolicy::strict;
    std::vector<Token> tokens_;
    std::size_t index_ = 0;
    std::size_t next_index_ = 0;
    char32_t code_point_ = 0;
};

// The "name" step of https://urlpattern.spec.whatwg.org/#tokenize
Result<void> Tokenizer::tokenize_name() {
    // Scanning starts just after the ':' that run already decoded.
    std::size_t name_position = next_index_;
    const std::size_t name_start = name_position;
    while (name_position < input_.size()) {
        seek_and_get_next_code_point(name_position);
        // This stops at the first code point that cannot be part of a name; name_position then
        // stays at that code point's start, so that code point is excluded.
        if (!is_valid_name_code_point(code_point_, name_position == name_start)) break;
        name_position = next_index_;
    }
    // An empty name, as in ":/", is an error. In lenient mode the invalid token covers just the
    // ':' and scanning resumes at the following code point.
    if (name_position <= name_start) return process_tokenizing_error(name_start, index_);
    // The value excludes the leading ':', while the token's index still points at it.
    add_token_with_default_length(TokenType::name, name_position, name_start);
    return {};
}

// The "regexp" step of https://urlpattern.spec.whatwg.org/#tokenize
Result<void> Tokenizer::tokenize_regexp() {
    // The depth starts at 1 because run has already consumed the opening '('.
    int depth = 1;
    std::size_t regexp_position = next_index_;
    const std::size_t regexp_start = regexp_position;
    bool error = false;
    while (regexp_position < input_.size()) {
        seek_and_get_next_code_point(regexp_position);
        // Any non-ASCII code point is rejected, and so is a '?' directly after the opening
        // parenthesis.
        if (code_point_ > 0x7F || (regexp_position == regexp_start && code_point_ == '?')) {
            if (auto r = process_tokenizing_error(regexp_start, index_); !r) return r;
            error = true;
            break;
        }
        // The code point after a backslash is taken along with it, so "\)" does not close the
        // group and "\(" does not open one.
        if (code_point_ == '\\') {
            if (is_last_code_point(regexp_position)) {
                if (auto r = process_tokenizing_error(regexp_start, index_); !r) return r;
                error = true;
                break;
            }
            get_next_code_point();
            if (code_point_ > 0x7F) {
                if (auto r = process_tokenizing_error(regexp_start, index_); !r) return r;
                error = true;
                break;
            }
            regexp_position = next_index_;
            continue;
        }
        if (code_point_ == ')') {
            --depth;
            // The matching ')' has been found; regexp_position now points just past it.
            if (depth == 0) {
                regexp_position = next_index_;
                break;
            }
        } else if (code_point_ == '(') {
            ++depth;
            // A nested '(' must be followed by '?', so "((?:a))" is accepted while "((a))" is an
            // error.
            if (is_last_code_point(regexp_position)) {
                if (auto r = process_tokenizing_error(regexp_start, index_); !r) return r;
                error = true;
                break;
            }
            const std::size_t temporary_position = next_index_;
            get_next_code_point();
            if (code_point_ != '?') {
                if (auto r = process_tokenizing_error(regexp_start, index_); !r) return r;
                error = true;
                break;
            }
            // This rewinds so that the '?' is scanned again on the next pass as an ordinary
            // character; it is no longer at the start, so it is allowed.
            next_index_ = temporary_position;
        }
        regexp_position = next_index_;
    }
    // A lenient error already added its invalid token and moved index_, so there is nothing more
    // to emit.
    if (error) return {};
    // The input ran out before the group closed, as in "(abc".
    if (depth != 0) return process_tokenizing_error(regexp_start, index_);
    // Subtracting one drops the closing ')'. For "(\d+)" at 0, regexp_start is 1 and the loop ends
    // at 5, so the length is 3 and the value is "\d+".
    const std::size_t regexp_length = regexp_position - regexp_start - 1;
    // An empty group "()" is an error.
    if (regexp_length == 0) return process_tokenizing_error(regexp_start, index_);
    add_token(TokenType::regexp, regexp_position, regexp_start, regexp_length);
    return {};
}

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>> Tokenizer::run() {
    while (index_ < input_.size()) {
        seek_and_get_next_code_point(index_);
        Result<void> step;
        // Only ':' and '(' hand off to multi-code-point scanners; every other case emits exactly
        // one token.
        switch (code_point_) {
        case '*':
            add_token_with_default_position_and_length(TokenType::asterisk);
            break;
        case '+':
        case '?':
            add_token_with_default_position_and_length(TokenType::other_modifier);
            break;
        case '\\':
            // A trailing backslash is an error, and the invalid token covers just the backslash.
            if (is_last_code_point(index_)) {
                step = process_tokenizing_error(next_index_, index_);
            } else {
                const std::size_t escaped_index = next_index_;
                get_next_code_point();
                // The value is the single escaped code point, while the token's index is the
                // backslash's position.
                add_token_with_default_length(TokenType::escaped_character, next_index_, escaped_index);
            }
            break;
        case '{':
            add_token_with_default_position_and_length(TokenType::open);
            break;
        case '}':
            add_token_with_default_position_and_length(TokenType::close);
            break;
        case ':':
            step = tokenize_name();
            break;
        case '(':
            step = tokenize_regexp();
            break;
        default:
            add_token_with_default_position_and_length(TokenType::character);
            break;
        }
        // Only ':', '(' and '\' can set step, and only in strict mode does it hold an error.
        if (!step) return std::move(step).take_error();
    }
    // The end token has an empty value and its index at the input's size.
    add_token_with_default_length(TokenType::end, index_, index_);
    return std::move(tokens_);
}

}  // namespace

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy) {
    return Tokenizer(input, policy).run();
}

}  // namespace qv::url_pattern
