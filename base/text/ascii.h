#pragma once
// ASCII character classes and case folding. They never look at the C locale,
// so a byte means the same thing whatever locale the toolkit sets at start-up.

#include <algorithm>
#include <string>
#include <string_view>

namespace qv::text {

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_ascii_upper_alpha(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_ascii_lower_alpha(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_ascii_alpha(char c) { return is_ascii_upper_alpha(c) || is_ascii_lower_alpha(c); }
constexpr bool is_ascii_alphanumeric(char c) { return is_ascii_alpha(c) || is_ascii_digit(c); }

// The value of a hex digit in either case, or -1.
constexpr int ascii_hex_digit_value(char c) {
    if (is_ascii_digit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
constexpr bool is_ascii_hex_digit(char c) { return ascii_hex_digit_value(c) >= 0; }

// Only A-Z change; every other byte, UTF-8 included, stays as it is.
constexpr char ascii_lower(char c) { return is_ascii_upper_alpha(c) ? static_cast<char>(c - 'A' + 'a') : c; }

inline void make_ascii_lowercase(std::string& text) {
    for (char& c : text) c = ascii_lower(c);
}

inline std::string ascii_lowercase(std::string_view text) {
    std::string lower(text);
    make_ascii_lowercase(lower);
    return lower;
}

constexpr bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

constexpr bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

constexpr bool ends_with_ignoring_ascii_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && equals_ignoring_ascii_case(text.substr(text.size() - suffix.size()), suffix);
}

constexpr bool is_ascii_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// `text` with every tab, LF and CR taken out, as URL parsing wants its input.
inline std::string without_ascii_tab_or_newline(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!is_ascii_tab_or_newline(c)) out += c;
    }
    return out;
}

// Space, tab, CR and LF: what may pad a header value or a line read from a peer.
inline constexpr std::string_view http_whitespace = " \t\r\n";

// `text` without any of `characters` at either end.
constexpr std::string_view trim(std::string_view text, std::string_view characters) {
    const std::size_t first = text.find_first_not_of(characters);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(characters) - first + 1);
}

}  // namespace qv::text
