// URL cases this program depends on: service origins, deep links, joins.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/url/url.h"

namespace qv {
namespace {

struct ParseCase {
    const char* input;
    const char* href;  // nullptr when parsing must fail
    const char* host;  // serialised host, nullptr when none
    const char* path;
    const char* error = "";
};

class UrlParseCase : public testing::TestWithParam<ParseCase> {};

TEST_P(UrlParseCase, ParsesAsExpected) {
    const ParseCase& c = GetParam();
    auto url = Url::parse(c.input);
    if (c.href == nullptr) {
        ASSERT_FALSE(url) << url->href();
        EXPECT_EQ(url.error(), c.error);
        return;
    }
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), c.href);
    if (c.host == nullptr) {
        EXPECT_FALSE(url->host().has_value());
    } else {
        EXPECT_EQ(url->host(), std::optional<std::string_view>(c.host));
    }
    EXPECT_EQ(url->path(), c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlParseCase,
    testing::Values(
        // Backslashes are slashes in special schemes only.
        ParseCase{"https:\\\\quorvanta.example\\a\\b", "https://quorvanta.example/a/b", "quorvanta.example", "/a/b"},
        ParseCase{"quorvanta://host/a\\b", "quorvanta://host/a\\b", "host", "/a\\b"},
        // Scheme and domain are lower-cased; an opaque host keeps its case and escapes.
        ParseCase{"HTTPS://Quorvanta.EXAMPLE/Path", "https://quorvanta.example/Path", "quorvanta.example", "/Path"},
        ParseCase{"QUORVANTA://login", "quorvanta://login", "login", ""},
        ParseCase{"quorvanta://LOGIN", "quorvanta://LOGIN", "LOGIN", ""},
        ParseCase{"quorvanta://Lo%67in/x", "quorvanta://Lo%67in/x", "Lo%67in", "/x"},
        ParseCase{"quorvanta:login", "quorvanta:login", nullptr, "login"},
        ParseCase{"quorvanta:///x", "quorvanta:///x", "", "/x"},
        // Default ports are dropped, others kept.
        ParseCase{"https://quorvanta.example:443/", "https://quorvanta.example/", "quorvanta.example", "/"},
        ParseCase{"http://quorvanta.example:80", "http://quorvanta.example/", "quorvanta.example", "/"},
        ParseCase{"https://quorvanta.example:8443/", "https://quorvanta.example:8443/", "quorvanta.example", "/"},
        ParseCase{"quorvanta://u:p@workorder:8080/7", "quorvanta://u:p@workorder:8080/7", "workorder", "/7"},
        // An origin alone gets the path "/"; dot segments go.
        ParseCase{"https://quorvanta.example", "https://quorvanta.example/", "quorvanta.example", "/"},
        ParseCase{"https://quorvanta.example/a/./b/../c", "https://quorvanta.example/a/c", "quorvanta.example", "/a/c"},
        // International names become punycode; addresses are canonical.
        ParseCase{"https://bücher.example/", "https://xn--bcher-kva.example/", "xn--bcher-kva.example", "/"},
        ParseCase{"http://0x7F.1/", "http://127.0.0.1/", "127.0.0.1", "/"},
        ParseCase{"http://[0:0::1]/", "http://[::1]/", "[::1]", "/"},
        // Failures carry the parser's texts.
        ParseCase{"https://", nullptr, nullptr, "", "empty host"},
        ParseCase{"https://quorvanta.example:65536/", nullptr, nullptr, "", "invalid port number"},
        ParseCase{"https://quorvanta.example:8o/", nullptr, nullptr, "", "invalid port number"},
        ParseCase{"http://1.2.3.256/", nullptr, nullptr, "", "invalid IPv4 address"},
        ParseCase{"http://[1::2::3]/", nullptr, nullptr, "", "invalid IPv6 address"},
        ParseCase{"http://a<b/", nullptr, nullptr, "", "invalid domain character"},
        ParseCase{"http://xn--a.example/", nullptr, nullptr, "", "invalid international domain name"},
        ParseCase{"/workorders", nullptr, nullptr, "", "relative URL without a base"}));

struct JoinCase {
    const char* base;
    const char* input;
    const char* href;
};

class UrlJoinCase : public testing::TestWithParam<JoinCase> {};

TEST_P(UrlJoinCase, JoinsAgainstTheBase) {
    const JoinCase& c = GetParam();
    auto base = Url::parse(c.base);
    ASSERT_TRUE(base) << base.error();
    auto joined = base->join(c.input);
    ASSERT_TRUE(joined) << joined.error();
    EXPECT_EQ(joined->href(), c.href);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlJoinCase,
    testing::Values(JoinCase{"https://quorvanta.example", "/workorders", "https://quorvanta.example/workorders"},
                    JoinCase{"https://quorvanta.example/a/b", "c", "https://quorvanta.example/a/c"},
                    JoinCase{"https://quorvanta.example/a/b?q#f", "?x", "https://quorvanta.example/a/b?x"},
                    JoinCase{"https://quorvanta.example/a", "//other.example/p", "https://other.example/p"},
                    JoinCase{"https://quorvanta.example/a", "\\\\other.example\\p", "https://other.example/p"},
                    JoinCase{"https://quorvanta.example/", "/../../x", "https://quorvanta.example/x"},
                    JoinCase{"https://quorvanta.example/", "mailto:a@b", "mailto:a@b"}));

TEST(UrlSetters, QueryAndFragmentAreEncodedAndKeptWhenEmpty) {
    auto url = Url::parse("https://quorvanta.example/workorders/7");
    ASSERT_TRUE(url);
    url->set_query("a b'c");
    url->set_fragment("x y");
    EXPECT_EQ(url->href(), "https://quorvanta.example/workorders/7?a%20b%27c#x%20y");
    EXPECT_EQ(url->search(), "?a%20b%27c");
    EXPECT_EQ(url->hash(), "#x%20y");

    url->set_query("");
    url->set_fragment("");
    EXPECT_EQ(url->href(), "https://quorvanta.example/workorders/7?#");
    EXPECT_EQ(url->query(), std::optional<std::string_view>(""));
    EXPECT_EQ(url->search(), "");

    url->set_query(std::nullopt);
    url->set_fragment(std::nullopt);
    EXPECT_EQ(url->href(), "https://quorvanta.example/workorders/7");
    EXPECT_FALSE(url->query().has_value());
    EXPECT_FALSE(url->fragment().has_value());
}

TEST(UrlSetters, AlreadyEncodedQueryIsNotEncodedTwice) {
    auto link = Url::parse("quorvanta://workorder/7?a=%20b#%C3%A9");
    auto url = Url::parse("https://quorvanta.example/workorders/7");
    ASSERT_TRUE(link && url);
    url->set_query(link->query());
    url->set_fragment(link->fragment());
    EXPECT_EQ(url->href(), "https://quorvanta.example/workorders/7?a=%20b#%C3%A9");
}

TEST(UrlSetters, RemovingTheQueryStripsTrailingSpacesOfAnOpaquePath) {
    auto url = Url::parse("data:space   ?q");
    ASSERT_TRUE(url);
    url->set_query(std::nullopt);
    EXPECT_EQ(url->href(), "data:space");
}

TEST(UrlOrigin, SerialisesTupleAndOpaqueOrigins) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://quorvanta.example/a?b#c", "https://quorvanta.example"},
        {"https://quorvanta.example:8443/", "https://quorvanta.example:8443"},
        {"http://[::1]:8080/", "http://[::1]:8080"},
        {"quorvanta://login", "null"},
        {"file:///tmp/x", "null"},
        {"data:text/plain,x", "null"},
        {"blob:https://quorvanta.example/uuid", "https://quorvanta.example"},
        {"blob:quorvanta://x/uuid", "null"},
    };
    for (const auto& [input, origin] : cases) {
        auto url = Url::parse(input);
        ASSERT_TRUE(url) << input;
        EXPECT_EQ(url->origin(), origin) << input;
    }
}

TEST(UrlPorts, EffectivePortFallsBackToTheSchemeDefault) {
    auto https = Url::parse("https://quorvanta.example/");
    auto custom = Url::parse("https://quorvanta.example:8443/");
    auto opaque = Url::parse("quorvanta://login");
    ASSERT_TRUE(https && custom && opaque);
    EXPECT_FALSE(https->port().has_value());
    EXPECT_EQ(https->effective_port(), 443);
    EXPECT_EQ(custom->effective_port(), 8443);
    EXPECT_FALSE(opaque->effective_port().has_value());
    EXPECT_EQ(Url::default_port("ws"), 80);
    EXPECT_FALSE(Url::default_port("quorvanta").has_value());
}

TEST(UrlCredentials, UsernameAndPasswordAreReadBack) {
    auto url = Url::parse("quorvanta://us%20er:p@ss@workorder:8080/7");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->username(), "us%20er");
    EXPECT_EQ(url->password(), "p%40ss");
    EXPECT_EQ(url->host(), std::optional<std::string_view>("workorder"));
    EXPECT_EQ(url->port(), 8080);
}

}  // namespace
}  // namespace qv
