// ASCII classes and case folding: only the 128 ASCII values take part, so
// UTF-8 bytes and the C locale never change an answer.

#include <gtest/gtest.h>

#include <string>

#include "base/text/ascii.h"

namespace qv::text {
namespace {

TEST(Ascii, ClassesCoverExactlyTheirCharacters) {
    // All 256 byte values are passed as char. Where char is signed, 128..255 arrive negative, for
    // example 0xC3 as -61. None of them may fall into any class or change under ascii_lower.
    for (int i = 0; i < 256; ++i) {
        const auto c = static_cast<char>(i);
        const bool digit = i >= '0' && i <= '9';
        const bool upper = i >= 'A' && i <= 'Z';
        const bool lower = i >= 'a' && i <= 'z';
        const bool hex = digit || (i >= 'a' && i <= 'f') || (i >= 'A' && i <= 'F');
        // SCOPED_TRACE adds i to each failure message, since the EXPECT lines show only the two
        // results.
        SCOPED_TRACE(i);
        EXPECT_EQ(is_ascii_digit(c), digit);
        EXPECT_EQ(is_ascii_alpha(c), upper || lower);
        EXPECT_EQ(is_ascii_alphanumeric(c), upper || lower || digit);
        EXPECT_EQ(is_ascii_hex_digit(c), hex);
        EXPECT_EQ(is_ascii_tab_or_newline(c), i == '\t' || i == '\n' || i == '\r');
        // Upper and lower ASCII letters differ by 32, so 'A' (65) becomes 'a' (97); every other
        // value must come back unchanged.
        EXPECT_EQ(ascii_lower(c), upper ? static_cast<char>(i + 32) : c);
    }
}

TEST(Ascii, HexDigitValues) {
    const struct {
        char c;
        int value;
    } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'f', 15}, {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}};
    for (const auto& c : cases) EXPECT_EQ(ascii_hex_digit_value(c.c), c.value) << c.c;
}

// `other` is the prefix or suffix looked for in `text`. "ab" against "abc" fails all three because
// `other` is longer than `text`.
TEST(Ascii, CaseInsensitiveComparisons) {
    const struct {
        std::string_view text, other;
        bool equal, starts, ends;
    } cases[] = {
        {"Content-Length: 5", "content-length:", false, true, false},
        {"index.HTML", ".html", false, false, true},
        {"%2E", "%2e", true, true, true},
        {"", "", true, true, true},
        {"ab", "abc", false, false, false},
        {"\xC3\x84", "\xC3\xA4", false, false, false},  // Ä and ä: not ASCII, not folded
        {"xn--Bcher", "XN--", false, true, false},
        {"abc", "abd", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + std::string(c.other));
        EXPECT_EQ(equals_ignoring_ascii_case(c.text, c.other), c.equal);
        EXPECT_EQ(starts_with_ignoring_ascii_case(c.text, c.other), c.starts);
        EXPECT_EQ(ends_with_ignoring_ascii_case(c.text, c.other), c.ends);
    }
}

TEST(Ascii, LowercaseLeavesEverythingButAToZ) {
    // Only A to Z change; the two non-ASCII bytes and all punctuation pass through as they are.
    EXPECT_EQ(ascii_lowercase("HTTPS://Ex\xC3\x84mple.ORG/Path?Q=1"), "https://ex\xC3\x84mple.org/path?q=1");
    std::string scheme = "QV-App+1.X";
    make_ascii_lowercase(scheme);
    EXPECT_EQ(scheme, "qv-app+1.x");
}

TEST(Ascii, TabsAndNewlinesAreTakenOut) {
    // Only tab, LF and CR are removed, wherever they stand; the space and the vertical tab \v
    // stay.
    EXPECT_EQ(without_ascii_tab_or_newline("\thttps://a\n.b/\rc d\v"), "https://a.b/c d\v");
    EXPECT_EQ(without_ascii_tab_or_newline("\t\r\n"), "");
}

TEST(Ascii, TrimTakesTheGivenCharactersFromBothEnds) {
    const struct {
        std::string_view text, characters, trimmed;
    } cases[] = {
        {" \t 42 \r\n", http_whitespace, "42"},
        {"\r\n", http_whitespace, ""},
        {"a b", http_whitespace, "a b"},
        {"//auth/callback/", "/", "auth/callback"},
        {"", "/", ""},
        {"x", "", "x"},
    };
    // `characters` is a set of bytes stripped from each end up to the first byte outside it. The
    // space inside "a b" stays, and an empty set removes nothing.
    for (const auto& c : cases) EXPECT_EQ(trim(c.text, c.characters), c.trimmed) << c.text;
}

}  // namespace
}  // namespace qv::text
