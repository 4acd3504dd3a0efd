#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/permissions.h"
#include "shell/acl/resolve.h"
#include "shell/acl/shell_manifests.h"

namespace {

using qv::shell::acl::Catalogue;
using qv::shell::acl::PermissionManifest;

const Catalogue& catalogue() {
    static const Catalogue built = qv::config::permission_catalogue();
    return built;
}

std::vector<std::string> resolved_keys(std::string_view reference) {
    std::vector<std::string> keys;
    auto done = qv::shell::acl::resolve_reference(
        catalogue(), reference, qv::config::app_acl_key, qv::config::app_acl_key,
        [&](const std::string& key, qv::shell::acl::Verdict verdict) {
            if (verdict == qv::shell::acl::Verdict::allow) keys.push_back(key);
        });
    EXPECT_TRUE(done) << reference << ": " << (done ? "" : done.error());
    return keys;
}

TEST(Catalogue, HoldsSixteenManifestsInKeyOrder) {
    const std::vector<std::string> expected = {
        "__app-acl__", "core",         "core:app", "core:event",   "core:image", "core:menu",
        "core:path",   "core:resources", "core:tray", "core:webview", "core:window", "deep-link",
        "notification", "opener",      "process",  "updater"};
    std::vector<std::string> keys;
    for (const auto& [key, manifest] : catalogue()) keys.push_back(key);
    EXPECT_EQ(keys, expected);
}

TEST(Catalogue, EntryCountsPerManifest) {
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"__app-acl__", 10}, {"core", 0},    {"core:app", 30},   {"core:event", 8},    {"core:image", 10},
        {"core:menu", 44},   {"core:path", 16}, {"core:resources", 2}, {"core:tray", 24}, {"core:webview", 36},
        {"core:window", 156}, {"deep-link", 8}, {"notification", 32}, {"opener", 7},   {"process", 4},
        {"updater", 8}};
    std::size_t total = 0;
    for (const auto& [key, count] : expected) {
        EXPECT_EQ(catalogue().at(key).permissions.size(), count) << key;
        total += catalogue().at(key).permissions.size();
    }
    EXPECT_EQ(total, 395u);
}

TEST(Catalogue, CoversOneHundredNinetySevenCommandNames) {
    std::set<std::pair<std::string, std::string>> commands;  // (manifest, command)
    for (const auto& [key, manifest] : catalogue())
        for (const auto& [id, entry] : manifest.permissions) {
            for (const auto& c : entry.allow_commands) commands.emplace(key, c);
            for (const auto& c : entry.deny_commands) commands.emplace(key, c);
        }
    EXPECT_EQ(commands.size(), 197u);
}

TEST(Catalogue, EveryEntryFollowsTheIdentifierRule) {
    for (const auto& [key, manifest] : catalogue()) {
        for (const auto& [id, entry] : manifest.permissions) {
            EXPECT_EQ(entry.identifier, id);
            EXPECT_FALSE(entry.description) << id;
            EXPECT_FALSE(entry.scope_deny) << id;
            EXPECT_FALSE(entry.platforms) << id;
            if (id == qv::shell::acl::opener_default_urls) continue;
            EXPECT_FALSE(entry.scope_allow) << id;
            const bool allow = id.starts_with("allow-");
            ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
            const auto& named = allow ? entry.allow_commands : entry.deny_commands;
            const auto& other = allow ? entry.deny_commands : entry.allow_commands;
            ASSERT_EQ(named.size(), 1u) << id;
            EXPECT_TRUE(other.empty()) << id;
            std::string converted = named.front();
            std::replace(converted.begin(), converted.end(), '_', '-');
            EXPECT_EQ(id, (allow ? "allow-" : "deny-") + converted);
            // The twin entry exists too.
            const std::string twin = (allow ? "deny-" : "allow-") + converted;
            EXPECT_TRUE(manifest.permissions.contains(twin)) << twin;
        }
    }
}

TEST(Catalogue, ApplicationManifestHasTenEntriesAndNoGroups) {
    const PermissionManifest& app = catalogue().at("__app-acl__");
    EXPECT_FALSE(app.default_set);
    EXPECT_TRUE(app.groups.empty());
    std::vector<std::string> ids;
    for (const auto& [id, entry] : app.permissions) ids.push_back(id);
    const std::vector<std::string> expected = {
        "allow-desktop-info",  "allow-desktop-notify",  "allow-desktop-open-external",
        "allow-desktop-reload-remote", "allow-desktop-set-badge", "deny-desktop-info",
        "deny-desktop-notify", "deny-desktop-open-external", "deny-desktop-reload-remote",
        "deny-desktop-set-badge"};
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(app.permissions.at("allow-desktop-set-badge").allow_commands, std::vector<std::string>{"desktop_set_badge"});
    EXPECT_EQ(app.permissions.at("deny-desktop-open-external").deny_commands,
              std::vector<std::string>{"desktop_open_external"});
}

TEST(Catalogue, DefaultGroupsHaveTheirSizesAndEmptyDescriptions) {
    const std::vector<std::pair<std::string, std::size_t>> expected = {
        {"core", 9},     {"core:app", 8},   {"core:event", 4},     {"core:image", 5}, {"core:menu", 22},
        {"core:path", 8}, {"core:resources", 1}, {"core:tray", 12}, {"core:webview", 4}, {"core:window", 28},
        {"deep-link", 1}, {"notification", 16}, {"opener", 3},     {"process", 2},    {"updater", 4}};
    for (const auto& [key, size] : expected) {
        const PermissionManifest& manifest = catalogue().at(key);
        ASSERT_TRUE(manifest.default_set) << key;
        EXPECT_EQ(manifest.default_set->identifier, "default");
        EXPECT_EQ(manifest.default_set->description, "");
        EXPECT_EQ(manifest.default_set->members.size(), size) << key;
        EXPECT_TRUE(manifest.groups.empty()) << key;
        // Every member outside "core" names an entry of its own manifest.
        if (key == "core") continue;
        for (const auto& member : manifest.default_set->members)
            EXPECT_TRUE(manifest.permissions.contains(member)) << key << " " << member;
    }
    EXPECT_EQ(catalogue().at("core").default_set->members.front(), "core:path:default");
    EXPECT_EQ(catalogue().at("core").default_set->members.back(), "core:tray:default");
    EXPECT_EQ(catalogue().at("core:app").default_set->members.front(), "allow-version");
    EXPECT_EQ(catalogue().at("core:menu").default_set->members[17], "allow-set-as-windows-menu-for-nsapp");
}

TEST(Catalogue, OpenerDefaultUrlsCarriesFourScopesAndNoCommand) {
    const PermissionManifest& opener = catalogue().at("opener");
    const std::vector<std::string> members = {"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"};
    EXPECT_EQ(opener.default_set->members, members);
    const auto& entry = opener.permissions.at("allow-default-urls");
    EXPECT_TRUE(entry.allow_commands.empty());
    EXPECT_TRUE(entry.deny_commands.empty());
    ASSERT_TRUE(entry.scope_allow);
    const std::vector<nlohmann::json> scopes = {
        {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    EXPECT_EQ(*entry.scope_allow, scopes);
    EXPECT_TRUE(resolved_keys("opener:allow-default-urls").empty());
}

TEST(Resolution, SplitsReferencesAtTheLastColon) {
    struct Case {
        std::string_view reference, manifest, identifier;
    };
    constexpr Case cases[] = {
        {"core:resources:default", "core:resources", "default"},
        {"core:default", "core", "default"},
        {"allow-desktop-info", "__app-acl__", "allow-desktop-info"},
        {"deep-link:allow-get-current", "deep-link", "allow-get-current"},
        {"a:b:c:d", "a:b:c", "d"},
        {":x", "", "x"},
    };
    for (const Case& c : cases) {
        auto ref = qv::shell::acl::split_reference(c.reference, "__app-acl__");
        EXPECT_EQ(ref.manifest, c.manifest) << c.reference;
        EXPECT_EQ(ref.identifier, c.identifier) << c.reference;
    }
}

TEST(Resolution, CommandKeysDropTheCorePrefixOnly) {
    using qv::shell::acl::command_key;
    EXPECT_EQ(command_key("__app-acl__", "desktop_info", "__app-acl__"), "desktop_info");
    EXPECT_EQ(command_key("core:window", "title", "__app-acl__"), "plugin:window|title");
    EXPECT_EQ(command_key("core:app", "version", "__app-acl__"), "plugin:app|version");
    EXPECT_EQ(command_key("deep-link", "get_current", "__app-acl__"), "plugin:deep-link|get_current");
}

TEST(Resolution, CoreDefaultGroupYieldsNinetyTwoDistinctKeys) {
    const auto keys = resolved_keys("core:default");
    const std::set<std::string> distinct(keys.begin(), keys.end());
    EXPECT_EQ(keys.size(), 92u);
    EXPECT_EQ(distinct.size(), 92u);
    EXPECT_TRUE(distinct.contains("plugin:window|title"));
    EXPECT_FALSE(distinct.contains("plugin:window|set_title"));
    // Stored order: the path family's group comes first.
    EXPECT_EQ(keys.front(), "plugin:path|resolve_directory");
    EXPECT_EQ(keys.back(), "plugin:tray|set_show_menu_on_left_click");
}

TEST(Resolution, ResolvesEntriesAndNestedGroupReferences) {
    EXPECT_EQ(resolved_keys("core:resources:default"), std::vector<std::string>{"plugin:resources|close"});
    EXPECT_EQ(resolved_keys("allow-desktop-reload-remote"), std::vector<std::string>{"desktop_reload_remote"});
    EXPECT_EQ(resolved_keys("deny-desktop-info"), std::vector<std::string>{});
    EXPECT_EQ(resolved_keys("core:window:allow-set-title"), std::vector<std::string>{"plugin:window|set_title"});
}

TEST(Resolution, RefusesReferencesToNothing) {
    for (std::string_view reference : {"allow-nothing", "core:nothing", "nowhere:default", "core:app", "",
                                       "__app-acl__:default"}) {
        auto done = qv::shell::acl::resolve_reference(catalogue(), reference, "__app-acl__", "__app-acl__",
                                                      [](const std::string&, qv::shell::acl::Verdict) {});
        EXPECT_FALSE(done) << reference;
    }
}

TEST(Resolution, RefusesGroupsThatNameEachOtherInACircle) {
    Catalogue circular;
    circular["a"].default_set = qv::shell::acl::PermissionGroup{"default", "", {"b:default"}};
    circular["b"].default_set = qv::shell::acl::PermissionGroup{"default", "", {"a:default"}};
    auto done = qv::shell::acl::resolve_reference(circular, "a:default", "app", "app",
                                                  [](const std::string&, qv::shell::acl::Verdict) {});
    ASSERT_FALSE(done);
    EXPECT_NE(done.error().find("circle"), std::string::npos);
}

}  // namespace
