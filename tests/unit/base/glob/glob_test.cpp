/*
 * Checks qv::Glob against a table of pattern and label pairs. The patterns here use only literal
 * bytes and `*`, matching is case-sensitive, and a match must cover the whole label. Each compiled
 * glob must give back its pattern text unchanged. A second set of tests checks that compile
 * returns an error with a message, not a glob, for the empty pattern, for other wildcard or escape
 * syntax, and for control or non-ASCII bytes.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "base/glob/glob.h"

namespace {

// One row of the table: `matches` is the expected result of matching the whole `label` against
// `pattern`.
struct GlobCase {
    std::string_view pattern;
    std::string_view label;
    bool matches;
};

// Rows such as `a*b*c` on "abcbc" need the matcher to move a star's end later: the c found at
// index 2 leaves "bc" over, so the last star must reach index 3 and the final c must be the
// label's last byte. With `a*a` on "a", the two literal a's cannot share one byte.
constexpr GlobCase glob_cases[] = {
    {"main", "main", true},
    {"main", "Main", false},
    {"main", "MAIN", false},
    {"main", "main2", false},
    {"main", "amain", false},
    {"main", "mai", false},
    {"main", "", false},
    {"win-*", "win-", true},
    {"win-*", "win-1", true},
    {"win-*", "win-18446744073709551615", true},
    {"win-*", "win-main", true},
    {"win-*", "Win-1", false},
    {"win-*", "WIN-1", false},
    {"win-*", "win", false},
    {"win-*", "xwin-1", false},
    {"win-*", "", false},
    {"*", "", true},
    {"*", "anything", true},
    {"**", "", true},
    {"*-1", "win-1", true},
    {"*-1", "-1", true},
    {"*-1", "win-12", false},
    {"a*a", "a", false},
    {"a*a", "aa", true},
    {"a*a", "aba", true},
    {"a*b*c", "abc", true},
    {"a*b*c", "axxbyyc", true},
    {"a*b*c", "acb", false},
    {"a*b*c", "abcb", false},
    {"a*b*c", "abcbc", true},
    {"*ab*ab", "abab", true},
    {"*ab*ab", "abxab", true},
    {"*ab*ab", "ab", false},
    {"*b*", "abc", true},
    {"*b*", "ac", false},
    {"x**y", "xy", true},
    {"x**y", "x-y", true},
    {"win-*-tab", "win--tab", true},
    {"win-*-tab", "win-tab", false},
    {"a.b", "a.b", true},
    {"a.b", "axb", false},
    {"a b", "a b", true},
};

TEST(GlobMatch, FollowsTheTable) {
    for (const GlobCase& c : glob_cases) {
        auto glob = qv::Glob::compile(c.pattern);
        // ASSERT ends the test at the first pattern that fails to compile, before `glob->` is used
        // on an error.
        ASSERT_TRUE(glob) << c.pattern << ": " << glob.error();
        EXPECT_EQ(glob->matches(c.label), c.matches) << "pattern \"" << c.pattern << "\" label \"" << c.label << "\"";
        EXPECT_EQ(glob->text(), c.pattern);
    }
}

TEST(GlobMatch, LabelsWithNulOrHighBytesNeverMatchALiteral) {
    auto glob = qv::Glob::compile("main");
    ASSERT_TRUE(glob);
    // The view's length of 5 counts the trailing NUL, so a literal pattern sees one byte too many,
    // while `win-*` takes the NUL as its star's text.
    EXPECT_FALSE(glob->matches(std::string_view("main\0", 5)));
    EXPECT_FALSE(glob->matches("m\xc3\xa1in"));
    auto star = qv::Glob::compile("win-*");
    ASSERT_TRUE(star);
    EXPECT_TRUE(star->matches(std::string_view("win-\0", 5)));
}

TEST(GlobCompile, RefusesMalformedPatterns) {
    // Each must give an error with a non-empty message: `?`, brackets, backslash and braces are
    // refused rather than read as literals, as are tab, newline, NUL, the byte 0x7f and bytes
    // above it.
    constexpr std::string_view malformed[] = {
        "",
        "win-?",
        "win-[0-9]",
        "win-\\*",
        "{main,win-*}",
        "ma\tin",
        "main\n",
        std::string_view("ma\0in", 5),
        "m\xc3\xa1in",
        "\x7f",
    };
    for (std::string_view pattern : malformed) {
        auto glob = qv::Glob::compile(pattern);
        ASSERT_FALSE(glob) << "\"" << pattern << "\" compiled";
        EXPECT_FALSE(glob.error().empty());
    }
}

}  // namespace
