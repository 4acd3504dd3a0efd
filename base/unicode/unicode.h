#pragma once
// Text helpers that count in Unicode scalar values: cutting, the White_Space
// property, and turning arbitrary bytes into UTF-8.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::unicode {

// Decodes the scalar value at `pos` and moves `pos` past it; an ill-formed
// sequence reads as one U+FFFD (its maximal ill-formed subpart is skipped).
char32_t next_scalar_value(std::string_view utf8, std::size_t& pos);

// The first `count` scalar values of `utf8` (all of it when shorter). Never
// splits a character; an ill-formed sequence counts as one value, as a lossy
// reading would see it.
std::string_view cut_to_scalar_values(std::string_view utf8, std::size_t count);

// The number of scalar values in `utf8`, counted like cut_to_scalar_values.
std::size_t count_scalar_values(std::string_view utf8);

// Unicode's White_Space property.
bool is_white_space(char32_t c);

// `utf8` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view utf8);

// `bytes` as UTF-8, each maximal ill-formed subsequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);

}  // namespace qv::unicode
