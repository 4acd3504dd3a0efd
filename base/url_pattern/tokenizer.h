#pragma once
// The URL Pattern tokenizer: https://urlpattern.spec.whatwg.org/#tokenizing

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"

namespace qv::url_pattern {

// https://urlpattern.spec.whatwg.org/#token-type
enum class TokenType : std::uint8_t {
    open,
    close,
    regexp,
    name,
    character,
    escaped_character,
    other_modifier,
    asterisk,
    end,
    invalid_character,
};

// Positions are byte offsets into the UTF-8 pattern; the standard counts code
// points, but every use is a substring of the same text, so the two agree.
struct Token {
    TokenType type = TokenType::invalid_character;
    std::size_t index = 0;
    std::string value;
};

// https://urlpattern.spec.whatwg.org/#tokenize-policy
enum class TokenizePolicy : std::uint8_t { strict, lenient };

// https://urlpattern.spec.whatwg.org/#tokenize
Result<std::vector<Token>> tokenize(std::string_view input, TokenizePolicy policy);

// https://urlpattern.spec.whatwg.org/#is-a-valid-name-code-point
bool is_valid_name_code_point(char32_t code_point, bool first);

// Decodes the code point at `index`, sets `length` to its size in bytes; an
// invalid sequence decodes as U+FFFD of length 1.
char32_t decode_code_point(std::string_view input, std::size_t index, std::size_t& length);

}  // namespace qv::url_pattern
