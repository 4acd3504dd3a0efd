// SemVer 2.0.0: what parses, its canonical text, and precedence with build
// metadata as the last tie-break.

#include <gtest/gtest.h>

#include "base/semver/semver.h"

namespace qv {
namespace {

// Each text must parse into separate major, minor, patch, pre-release and build parts. to_string
// must then give the input back, so every text here is already in canonical form.
TEST(SemVerParse, AcceptsTheGrammarAndKeepsItsParts) {
    struct Case {
        const char* text;
        std::uint64_t major, minor, patch;
        const char* pre;
        const char* build;
    };
    // Build identifiers keep leading zeros as written ("001"). The last row holds 2^64 − 1 as
    // major, the largest value a std::uint64_t holds.
    const Case cases[] = {
        {"0.1.0", 0, 1, 0, "", ""},
        {"1.2.3-alpha.1", 1, 2, 3, "alpha.1", ""},
        {"1.2.3+build.5", 1, 2, 3, "", "build.5"},
        {"1.2.3-rc-1+exp.sha.5114f85", 1, 2, 3, "rc-1", "exp.sha.5114f85"},
        {"1.0.0+21AF26D3----117B344092BD", 1, 0, 0, "", "21AF26D3----117B344092BD"},
        {"1.0.0-0.3.7", 1, 0, 0, "0.3.7", ""},
        {"1.0.0-x-y-z.--", 1, 0, 0, "x-y-z.--", ""},
        {"1.0.0+001", 1, 0, 0, "", "001"},  // build numbers may lead with zeros
        {"18446744073709551615.0.0", 18446744073709551615ull, 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        auto v = SemVer::parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error();
        EXPECT_EQ(v->major, c.major) << c.text;
        EXPECT_EQ(v->minor, c.minor) << c.text;
        EXPECT_EQ(v->patch, c.patch) << c.text;
        EXPECT_EQ(v->pre, c.pre) << c.text;
        EXPECT_EQ(v->build, c.build) << c.text;
        EXPECT_EQ(v->to_string(), c.text);
    }
}

TEST(SemVerParse, RefusesWhatTheGrammarDoesNot) {
    // Refused: missing or extra numeric parts, leading zeros in numeric parts and in numeric
    // pre-release identifiers, empty identifiers, a lone `-` or `+`, surrounding spaces, a `v`
    // prefix, bytes outside letters, digits and `-`, and a major of 2^64, one past the 64-bit
    // range.
    for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.03", "v1.2.3", " 1.2.3", "1.2.3 ",
                             "1.2.3-", "1.2.3+", "1.2.3-01", "1.2.3-a..b", "1.2.3+a..b", "1.2.3-a_b", "1.2.3+ä",
                             "-1.2.3", "1.2.-3", "1.2.3-+", "18446744073709551616.0.0", "1..3", "a.b.c"}) {
        EXPECT_FALSE(SemVer::parse(text)) << '"' << text << '"';
    }
}

TEST(SemVerPrecedence, OrdersAsTheStandardWithBuildMetadataLast) {
    // Each row ranks strictly below the next.
    const char* ascending[] = {
        "0.0.9",
        "0.1.0-0",
        "0.1.0-2",
        "0.1.0-10",  // numeric identifiers by value, not text
        "0.1.0-alpha",
        "0.1.0-alpha.1",
        "0.1.0-alpha.beta",
        "0.1.0-beta",
        "0.1.0-beta.2",
        "0.1.0-beta.11",
        "0.1.0-rc.1",
        "0.1.0-rc.1+b",  // build metadata only breaks ties
        "0.1.0",
        "0.1.0+1",
        "0.1.0+2",
        "0.1.0+10",
        "0.1.0+10.a",
        "0.1.0+a",
        "0.1.0+b",
        "0.1.1-alpha",
        "0.1.1",
        "0.2.0",
        "0.10.0",
        "1.0.0",
        "2.0.0",
        "10.0.0",
    };
    // Comparing every ordered pair checks both directions and equality on the diagonal: 26 rows
    // give 676 comparisons, each expected to order as the row indexes do. Among build identifiers
    // the rows also fix that "+10" ranks below "+10.a", because the longer list wins once all
    // shared identifiers are equal, and that "+10.a" ranks below "+a", because numbers rank below
    // letters.
    for (std::size_t i = 0; i < std::size(ascending); ++i) {
        for (std::size_t j = 0; j < std::size(ascending); ++j) {
            SemVer a = SemVer::parse(ascending[i]).value();
            SemVer b = SemVer::parse(ascending[j]).value();
            EXPECT_EQ(a <=> b, i <=> j) << ascending[i] << " vs " << ascending[j];
        }
    }
}

TEST(SemVerPrecedence, IdentifiersCompareOneByOne) {
    // Two parses of identical text must compare equal, build metadata included.
    EXPECT_EQ(SemVer::parse("1.0.0-rc.1+b.2").value(), SemVer::parse("1.0.0-rc.1+b.2").value());
    // Numeric build identifiers by value: a leading zero changes nothing.
    EXPECT_EQ(SemVer::parse("1.0.0+1").value(), SemVer::parse("1.0.0+01").value());
    // All shared identifiers are equal, so the version with more pre-release identifiers ranks
    // higher: "a" below "a.0".
    EXPECT_LT(SemVer::parse("1.0.0-a").value(), SemVer::parse("1.0.0-a.0").value());
    // Numbers beyond 64 bits in identifiers still compare by value.
    EXPECT_LT(SemVer::parse("1.0.0-99999999999999999999").value(),
              SemVer::parse("1.0.0-100000000000000000000").value());
}

}  // namespace
}  // namespace qv
