/*
 * Checks the command grant table built for the test service origin: its 97 keys and their order,
 * the exact grants of the five application commands, and the single grant of each built-in
 * command. It also checks that every window glob and remote pattern is compiled as its own object.
 * describe renders each grant as short text so whole grant lists compare in one assertion. The
 * shared table comes from service_table, built once for all tests. The later tests build from
 * specs directly to show that a bad glob, an unknown permission or a bad origin fails the build,
 * and they check the capability specs the table comes from.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/build_settings.h"
#include "config/permissions.h"
#include "test_table.h"
#include "shell/acl/grant_table_builder.h"

namespace {

using qv::shell::acl::CommandGrant;
using qv::shell::acl::GrantTable;
using qv::shell::acl::LocalContent;
using qv::shell::acl::RemoteContent;

using qv::test::service_origin;

using qv::test::service_table;

// A grant as text: "local [main]" or "remote https://service.example [main win-*]".
std::string describe(const CommandGrant& grant) {
    // Local grants carry no origin text, while remote ones show the pattern's source text, so a
    // wrong origin shows up in the rendered string.
    std::string text;
    if (std::holds_alternative<LocalContent>(grant.content_origin)) {
        text = "local [";
    } else {
        text = "remote " + std::get<RemoteContent>(grant.content_origin).pattern.source_text + " [";
    }
    // Globs are joined by single spaces in stored order, so {main, win-*} renders as [main win-*]
    // and any change of order fails the comparison.
    for (std::size_t i = 0; i < grant.window_globs.size(); ++i)
        text += (i ? " " : "") + grant.window_globs[i].text();
    return text + "]";
}

std::vector<std::string> describe_all(std::string_view key) {
    std::vector<std::string> texts;
    // The key is taken to be present; grants are rendered in the order the table stores them,
    // which the tests treat as resolution order.
    for (const CommandGrant& grant : service_table().allowed.find(key)->second) texts.push_back(describe(grant));
    return texts;
}

// 5 application keys plus 92 built-in ones (8+4+5+22+8+1+12+4+28 by family) make 97, and every
// desktop_ key sorts before every plugin: key because d comes before p. The denied and scope
// sections must stay empty, and application command checking must be on.
TEST(GrantTable, HoldsTheNinetySevenKeysInByteOrder) {
    std::vector<std::string> keys;
    for (const auto& [key, grants] : service_table().allowed) keys.push_back(key);
    EXPECT_EQ(keys, qv::test::table_keys());
    EXPECT_EQ(keys.size(), 97u);
    EXPECT_TRUE(service_table().denied.empty());
    EXPECT_TRUE(service_table().command_scopes.empty());
    EXPECT_TRUE(service_table().global_scopes.empty());
    EXPECT_TRUE(service_table().check_app_commands);
}

TEST(GrantTable, ApplicationCommandsKeepEveryGrantInResolutionOrder) {
    const std::string local_main = "local [main]";
    const std::string local_both = "local [main win-*]";
    const std::string remote_both = "remote https://service.example [main win-*]";
    // Only desktop_info has the extra local [main] grant, and it comes first;
    // desktop_reload_remote has that grant alone, so it has no remote grant and no win-* grant.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"desktop_info", {local_main, local_both, remote_both}},
        {"desktop_notify", {local_both, remote_both}},
        {"desktop_open_external", {local_both, remote_both}},
        {"desktop_reload_remote", {local_main}},
        {"desktop_set_badge", {local_both, remote_both}},
    };
    for (const auto& [key, grants] : expected) EXPECT_EQ(describe_all(key), grants) << key;
}

TEST(GrantTable, EachBuiltInCommandHasOneLocalMainGrant) {
    for (const std::string& key : qv::test::core_keys()) {
        auto found = service_table().allowed.find(key);
        ASSERT_NE(found, service_table().allowed.end()) << key;
        // Exactly one grant, local and limited to the main window, for each of the 92 built-in
        // keys.
        EXPECT_EQ(describe_all(key), std::vector<std::string>{"local [main]"}) << key;
    }
}

TEST(GrantTable, CompilesEveryGlobAndPatternOnItsOwn) {
    std::map<std::string, int> glob_texts;
    std::set<const qv::UrlPattern*> patterns;
    int remote_grants = 0;
    for (const auto& [key, grants] : service_table().allowed) {
        for (const CommandGrant& grant : grants) {
            EXPECT_TRUE(grant.webview_globs.empty()) << key;
            // No grant here is tied to webviews or to a scope id.
            EXPECT_FALSE(grant.scope_id) << key;
            for (const qv::Glob& glob : grant.window_globs) ++glob_texts[glob.text()];
            if (const auto* remote = std::get_if<RemoteContent>(&grant.content_origin)) {
                ++remote_grants;
                ASSERT_TRUE(remote->pattern.pattern);
                patterns.insert(remote->pattern.pattern.get());
                EXPECT_EQ(remote->pattern.source_text, service_origin);
            }
        }
    }
    // 102 = 92 built-in main globs plus 10 in the application grants (3+2+2+1+2); the 8 win-*
    // globs are two per command for the four commands that have [main win-*] grants. Four remote
    // grants holding four distinct pattern pointers show that no pattern object is shared.
    EXPECT_EQ((std::map<std::string, int>{{"main", 102}, {"win-*", 8}}), glob_texts);
    EXPECT_EQ(remote_grants, 4);
    EXPECT_EQ(patterns.size(), 4u);
}

TEST(GrantTable, BuildsFromTheConfiguredServiceOrigin) {
    // Built from the origin in the build settings rather than the test origin; the second
    // desktop_notify grant is the remote one, so its source text must equal that setting.
    auto built = qv::config::grant_table(qv::settings::service_origin);
    ASSERT_TRUE(built) << built.error();
    const auto& grants = built->allowed.at("desktop_notify");
    ASSERT_EQ(grants.size(), 2u);
    EXPECT_EQ(std::get<RemoteContent>(grants[1].content_origin).pattern.source_text, qv::settings::service_origin);
}

TEST(RemotePattern, OriginBecomesEightComponents) {
    auto remote = qv::shell::acl::parse_remote_url_pattern(service_origin);
    ASSERT_TRUE(remote) << remote.error();
    // Components the origin leaves out become wildcards, username and password included, except
    // the port, which stays empty.
    const qv::UrlPattern& p = *remote->pattern;
    EXPECT_EQ(p.protocol(), "https");
    EXPECT_EQ(p.username(), "*");
    EXPECT_EQ(p.password(), "*");
    EXPECT_EQ(p.hostname(), "service.example");
    EXPECT_EQ(p.port(), "");
    EXPECT_EQ(p.pathname(), "*");
    EXPECT_EQ(p.search(), "*");
    EXPECT_EQ(p.hash(), "*");
    EXPECT_EQ(remote->source_text, service_origin);
}

TEST(RemotePattern, KeepsWhatTheOriginTextNames) {
    struct Case {
        std::string_view text, port, pathname, search, hash;
    };
    // The https default port 443 comes out empty while 8443 is kept. A bare slash and empty query
    // and fragment markers leave pathname, search and hash as wildcards, but a named path, query
    // or fragment is kept as written.
    constexpr Case cases[] = {
        {"https://service.example/", "", "*", "*", "*"},
        {"https://service.example:443", "", "*", "*", "*"},
        {"https://service.example:8443", "8443", "*", "*", "*"},
        {"https://service.example/app", "", "/app", "*", "*"},
        {"https://service.example/app?x=1#top", "", "/app", "x=1", "top"},
        {"https://service.example/?#", "", "*", "*", "*"},
    };
    for (const Case& c : cases) {
        auto remote = qv::shell::acl::parse_remote_url_pattern(c.text);
        ASSERT_TRUE(remote) << c.text << ": " << remote.error();
        EXPECT_EQ(remote->pattern->port(), c.port) << c.text;
        EXPECT_EQ(remote->pattern->pathname(), c.pathname) << c.text;
        EXPECT_EQ(remote->pattern->search(), c.search) << c.text;
        EXPECT_EQ(remote->pattern->hash(), c.hash) << c.text;
    }
}

TEST(RemotePattern, AnOriginThatIsNoConstructorStringStopsTheBuild) {
    // Each text is rejected as a pattern, and grant_table fails on the same text, so a bad
    // configured origin yields no table at all.
    for (std::string_view bad : {"https://service.example/(", "https://{service.example", "https://service.example:(\\d"}) {
        auto remote = qv::shell::acl::parse_remote_url_pattern(bad);
        EXPECT_FALSE(remote) << bad;
        auto built = qv::config::grant_table(bad);
        EXPECT_FALSE(built) << bad;
    }
}

TEST(GrantTableBuild, AGlobThatFailsToCompileStopsTheBuild) {
    // The build must fail on the glob win-?, and its error must name the capability, broken, so
    // the spec at fault can be found.
    const qv::shell::acl::CapabilitySpec spec{
        .identifier = "broken", .window_globs = {"win-?"}, .allow_local = true, .remote_patterns = {},
        .permissions = {"allow-desktop-info"}};
    auto built = qv::shell::acl::build_grant_table(qv::config::permission_catalogue(), {&spec, 1}, "__app-acl__");
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().find("broken"), std::string::npos);
}

TEST(GrantTableBuild, AnUnknownPermissionStopsTheBuild) {
    // allow-desktop-inf is one letter short of the permission used above; the build fails and the
    // error quotes the unknown name.
    const qv::shell::acl::CapabilitySpec spec{
        .identifier = "typo", .window_globs = {"main"}, .allow_local = true, .remote_patterns = {},
        .permissions = {"allow-desktop-inf"}};
    auto built = qv::shell::acl::build_grant_table(qv::config::permission_catalogue(), {&spec, 1}, "__app-acl__");
    ASSERT_FALSE(built);
    EXPECT_NE(built.error().find("allow-desktop-inf"), std::string::npos);
}

TEST(Capabilities, LocalThenRemoteApp) {
    // Two specs in this order: local grants main to local content only, and remote-app grants main
    // and win-* to local content and to the service origin. These line up with the [main] and
    // [main win-*] grants checked above.
    const auto specs = qv::config::capabilities(service_origin);
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].identifier, "local");
    EXPECT_EQ(specs[0].window_globs, std::vector<std::string>{"main"});
    EXPECT_TRUE(specs[0].allow_local);
    EXPECT_TRUE(specs[0].remote_patterns.empty());
    EXPECT_EQ(specs[1].identifier, "remote-app");
    EXPECT_EQ(specs[1].window_globs, (std::vector<std::string>{"main", "win-*"}));
    EXPECT_TRUE(specs[1].allow_local);
    EXPECT_EQ(specs[1].remote_patterns, std::vector<std::string>{std::string(service_origin)});
}

}  // namespace
