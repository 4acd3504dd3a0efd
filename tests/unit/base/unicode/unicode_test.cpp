// Cutting by scalar values, the White_Space property and lossy UTF-8.

#include <gtest/gtest.h>

#include <string>

#include "base/unicode/unicode.h"

namespace qv::unicode {
namespace {

std::string repeat(std::string_view text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}

TEST(CutToScalarValues, CountsCharactersNotBytesOrUtf16Units) {
    struct Case {
        std::string text;
        std::size_t count;
        std::string expected;
    };
    const Case cases[] = {
        {"abc", 2, "ab"},
        {"abc", 5, "abc"},
        {"", 3, ""},
        {"é" + std::string("x"), 1, "é"},                 // two bytes, one value
        {"\xF0\x9F\x98\x80" "b", 1, "\xF0\x9F\x98\x80"},   // astral: two UTF-16 units, one value
        {repeat("ç", 121), 120, repeat("ç", 120)},
        {"a\xFF" "b", 2, "a\xFF"},                        // an ill-formed byte counts as one value
    };
    for (const auto& c : cases) EXPECT_EQ(cut_to_scalar_values(c.text, c.count), c.expected) << c.text;
}

TEST(CountScalarValues, CountsEachCharacterOnce) {
    EXPECT_EQ(count_scalar_values("a\xC3\xA9\xF0\x9F\x98\x80"), 3u);
    EXPECT_EQ(count_scalar_values(""), 0u);
}

TEST(WhiteSpace, IsExactlyTheUnicodeProperty) {
    const char32_t white[] = {0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x20,   0x85,   0xA0,   0x1680, 0x2000,
                              0x2005, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t c : white) EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
    const char32_t not_white[] = {0x08, 0x1C, 0x200B, 0x180E, 0xFEFF, U'a', 0x2060, 0xFFFD};
    for (char32_t c : not_white) EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
}

TEST(TrimWhiteSpace, RemovesThePropertyAtBothEndsOnly) {
    EXPECT_EQ(trim_white_space("  a b  "), "a b");
    EXPECT_EQ(trim_white_space("\xC2\xA0\xE3\x80\x80x\xE3\x80\x80"), "x");  // U+00A0, U+3000
    EXPECT_EQ(trim_white_space(" \t\n"), "");
    EXPECT_EQ(trim_white_space("\xE2\x80\x8B"), "\xE2\x80\x8B");  // U+200B is not white space
}

TEST(LossyUtf8, ReplacesEachIllFormedSequenceWithOneReplacementCharacter) {
    EXPECT_EQ(lossy_utf8("plain é"), "plain é");
    EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // A truncated three-byte sequence is one maximal ill-formed subpart.
    EXPECT_EQ(lossy_utf8("\xE2\x82" "x"), "\xEF\xBF\xBD" "x");
    EXPECT_EQ(lossy_utf8("\xC0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qv::unicode
