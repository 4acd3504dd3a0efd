// URL Pattern as the grant table uses it: the service origin's pattern.
#include <gtest/gtest.h>

#include <string>

#include "base/url_pattern/url_pattern.h"

namespace qv {
namespace {

// The remote-content pattern: the origin's constructor string, with pathname,
// search and hash opened up to "*".
Result<UrlPattern> service_origin_pattern(std::string_view origin) {
    auto init = UrlPattern::parse_constructor_string(origin);
    if (!init) return std::move(init).take_error();
    if (!init->search || init->search->empty()) init->search = "*";
    if (!init->hash || init->hash->empty()) init->hash = "*";
    if (!init->pathname || init->pathname->empty() || *init->pathname == "/") init->pathname = "*";
    return UrlPattern::create(*init);
}

TEST(UrlPatternConstructorString, OriginSetsProtocolHostnameAndEmptyPort) {
    auto init = UrlPattern::parse_constructor_string("https://quorvanta.example");
    ASSERT_TRUE(init) << init.error();
    EXPECT_EQ(init->protocol, "https");
    EXPECT_EQ(init->hostname, "quorvanta.example");
    EXPECT_EQ(init->port, "");
    EXPECT_FALSE(init->username.has_value());
    EXPECT_FALSE(init->password.has_value());
    EXPECT_FALSE(init->pathname.has_value());
    EXPECT_FALSE(init->search.has_value());
    EXPECT_FALSE(init->hash.has_value());
}

TEST(UrlPatternConstructorString, SplitsEveryComponent) {
    auto init = UrlPattern::parse_constructor_string("https://u:%70w@quorvanta.example:8443/jobs/:id/x?q=*#top");
    ASSERT_TRUE(init) << init.error();
    EXPECT_EQ(init->protocol, "https");
    EXPECT_EQ(init->username, "u");
    EXPECT_EQ(init->password, "%70w");
    EXPECT_EQ(init->hostname, "quorvanta.example");
    EXPECT_EQ(init->port, "8443");
    EXPECT_EQ(init->pathname, "/jobs/:id/x");
    EXPECT_EQ(init->search, "q=*");
    EXPECT_EQ(init->hash, "top");
}

TEST(UrlPatternConstructorString, PatternSyntaxIsNotTakenForSeparators) {
    // ":p" is a named group and "?" after it a modifier, not a password or a search.
    auto init = UrlPattern::parse_constructor_string("https://u:p@quorvanta.example/jobs/:id?");
    ASSERT_TRUE(init) << init.error();
    EXPECT_EQ(init->username, "u:p");
    EXPECT_FALSE(init->password.has_value());
    EXPECT_EQ(init->pathname, "/jobs/:id?");
    EXPECT_FALSE(init->search.has_value());
}

TEST(UrlPatternServiceOrigin, ComponentsAreTheOriginsAndWildcards) {
    auto pattern = service_origin_pattern("https://quorvanta.example");
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern->protocol(), "https");
    EXPECT_EQ(pattern->username(), "*");
    EXPECT_EQ(pattern->password(), "*");
    EXPECT_EQ(pattern->hostname(), "quorvanta.example");
    EXPECT_EQ(pattern->port(), "");
    EXPECT_EQ(pattern->pathname(), "*");
    EXPECT_EQ(pattern->search(), "*");
    EXPECT_EQ(pattern->hash(), "*");
    EXPECT_FALSE(pattern->has_regexp_groups());
}

TEST(UrlPatternServiceOrigin, MatchesPagesOfTheOriginOnly) {
    auto pattern = service_origin_pattern("https://quorvanta.example");
    ASSERT_TRUE(pattern) << pattern.error();
    const std::pair<const char*, bool> cases[] = {
        {"https://quorvanta.example/", true},
        {"https://quorvanta.example/workorders/7?tab=notes#top", true},
        {"https://quorvanta.example:443/", true},  // the default port is dropped by parsing
        {"https://QUORVANTA.example/", true},      // domains are lower-cased by parsing
        {"https://someone:secret@quorvanta.example/", true},
        {"https://quorvanta.example:8443/", false},
        {"http://quorvanta.example/", false},
        {"wss://quorvanta.example/", false},
        {"https://evil.example/", false},
        {"https://quorvanta.example.evil.example/", false},
        {"https://evilquorvanta.example/", false},
        {"quorvanta://quorvanta.example/", false},
    };
    for (const auto& [input, expected] : cases) {
        auto url = Url::parse(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(pattern->test(*url), expected) << input;
        EXPECT_EQ(pattern->test(input), expected) << input;
    }
}

TEST(UrlPatternServiceOrigin, AnExplicitDefaultPortIsDropped) {
    auto pattern = service_origin_pattern("https://quorvanta.example:443");
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern->port(), "");
    EXPECT_TRUE(pattern->test("https://quorvanta.example/a"));
}

TEST(UrlPatternCreate, ReportsMalformedPatterns) {
    const char* const bad[] = {
        "/relative/without/base",              // no protocol and no base URL
        "https://quorvanta.example/:id/:id",   // duplicate group name
        "https://quorvanta.example/(\\m)",     // unknown escape in a regular expression
        "https://quorvanta.example/{a",        // unclosed group
        "https://quorvanta.example/(a",        // unclosed regular expression
        "https://bad host/",                   // forbidden host code point
    };
    for (const char* input : bad) EXPECT_FALSE(UrlPattern::create(input)) << input;
}

TEST(UrlPatternExec, ReportsNamedAndWildcardGroups) {
    auto pattern = UrlPattern::create("https://quorvanta.example/workorders/:id(\\d+)/*");
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_TRUE(pattern->has_regexp_groups());
    auto result = pattern->exec("https://quorvanta.example/workorders/42/notes/3");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pathname.input, "/workorders/42/notes/3");
    EXPECT_EQ(result->pathname.groups.at("id"), "42");
    EXPECT_EQ(result->pathname.groups.at("0"), "notes/3");
    EXPECT_FALSE(pattern->exec("https://quorvanta.example/workorders/x/notes"));
}

TEST(UrlPatternExec, OptionalGroupThatDidNotTakePartIsAbsent) {
    auto pattern = UrlPattern::create("https://quorvanta.example/workorders/:id?");
    ASSERT_TRUE(pattern) << pattern.error();
    auto result = pattern->exec("https://quorvanta.example/workorders");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->pathname.groups.at("id"), std::nullopt);
}

TEST(UrlPatternExec, RunawayBacktrackingCountsAsNoMatch) {
    // Without a bound this takes about 2^40 steps.
    auto pattern = UrlPattern::create("https://quorvanta.example/((?:a|a)*b)");
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_TRUE(pattern->test("https://quorvanta.example/aaab"));
    EXPECT_FALSE(pattern->test("https://quorvanta.example/" + std::string(40, 'a') + "c"));
}

TEST(UrlPatternOptions, IgnoreCaseAppliesToThePath) {
    UrlPatternOptions options;
    options.ignore_case = true;
    auto insensitive = UrlPattern::create("https://quorvanta.example/Workorders/*", std::nullopt, options);
    auto sensitive = UrlPattern::create("https://quorvanta.example/Workorders/*");
    ASSERT_TRUE(insensitive && sensitive);
    EXPECT_TRUE(insensitive->test("https://quorvanta.example/WORKORDERS/7"));
    EXPECT_FALSE(sensitive->test("https://quorvanta.example/WORKORDERS/7"));
    EXPECT_TRUE(sensitive->test("https://quorvanta.example/Workorders/7"));
}

TEST(UrlPatternInitInput, RelativePatternTakesTheBaseUrl) {
    auto pattern = UrlPattern::create("../admin/*", "https://quorvanta.example/forum/?page=2");
    ASSERT_TRUE(pattern) << pattern.error();
    EXPECT_EQ(pattern->pathname(), "/admin/*");
    EXPECT_TRUE(pattern->test("https://quorvanta.example/admin/users"));
    EXPECT_FALSE(pattern->test("https://quorvanta.example/forum/admin/"));

    UrlPatternInit input;
    input.pathname = "/admin/x";
    input.base_url = "https://quorvanta.example";
    EXPECT_TRUE(pattern->test(input));
}

}  // namespace
}  // namespace qv
