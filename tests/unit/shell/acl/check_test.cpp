#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "config/permissions.h"
#include "test_table.h"
#include "shell/acl/check.h"
#include "shell/acl/grant_table_builder.h"
#include "shell/asset_serving.h"

namespace {

using qv::shell::acl::CallingPage;
using qv::shell::acl::GrantTable;

using qv::test::service_origin;

using qv::test::service_table;

CallingPage page_at(std::string_view url) {
    auto parsed = qv::Url::parse(url);
    EXPECT_TRUE(parsed) << url;
    return qv::shell::acl::classify_page(*parsed, qv::shell::app_asset_scheme);
}

// What the table allows, as a whole: pages x windows, by kind.
enum class PageKind { local, service, foreign };
enum class LabelKind { main, popup, other };

struct PageCase {
    std::string_view url;
    PageKind kind;
};

constexpr PageCase pages[] = {
    {"qv-app://localhost/index.html", PageKind::local},
    {"qv-app://localhost/", PageKind::local},
    {"https://service.example/workorders", PageKind::service},
    {"https://service.example/", PageKind::service},
    {"https://service.example:443/a/b?x=1#top", PageKind::service},
    {"https://user:secret@service.example/login", PageKind::service},
    {"https://SERVICE.Example/Work%20Orders?Q#F", PageKind::service},
    {"https://service.example./", PageKind::foreign},
    {"http://service.example/workorders", PageKind::foreign},
    {"https://service.example:8443/workorders", PageKind::foreign},
    {"https://service.example:444/", PageKind::foreign},
    {"https://sub.service.example/", PageKind::foreign},
    {"https://service.example.evil.example/", PageKind::foreign},
    {"https://evil.example/?https://service.example/", PageKind::foreign},
    {"https://evil.example/#https://service.example/", PageKind::foreign},
    {"wss://service.example/", PageKind::foreign},
    {"quorvanta://auth/callback", PageKind::foreign},
    {"about:blank", PageKind::foreign},
    {"data:text/html,<p>hi</p>", PageKind::foreign},
    {"file:///index.html", PageKind::foreign},
    {"blob:https://service.example/1234", PageKind::foreign},
};

struct LabelCase {
    std::string_view label;
    LabelKind kind;
};

constexpr LabelCase labels[] = {
    {"main", LabelKind::main},     {"win-1", LabelKind::popup},  {"win-42", LabelKind::popup},
    {"win-", LabelKind::popup},    {"Main", LabelKind::other},   {"MAIN", LabelKind::other},
    {"main2", LabelKind::other},   {"main ", LabelKind::other},  {" main", LabelKind::other},
    {"Win-1", LabelKind::other},   {"win", LabelKind::other},    {"popup-1", LabelKind::other},
    {"", LabelKind::other},
};

// Keys that are not in the table: every other command of the shell's and the
// plugins' families, and names that only look like ours.
const std::vector<std::string> absent_keys = {
    "plugin:window|set_title", "plugin:window|close",   "plugin:webview|create_webview_window",
    "plugin:app|app_hide",     "plugin:deep-link|get_current", "plugin:deep-link|register",
    "plugin:notification|notify", "plugin:notification|is_permission_granted",
    "plugin:notification|request_permission", "plugin:opener|open_url", "plugin:opener|open_path",
    "plugin:opener|reveal_item_in_dir", "plugin:process|restart", "plugin:process|exit",
    "plugin:updater|check",    "plugin:updater|download_and_install", "plugin:core:window|title",
    "plugin:window|title|x",   "plugin:Window|title", "plugin:window|Title", "window|title", "title",
    "desktop_unknown",         "desktop_info ", "DESKTOP_INFO", "desktop-info", "allow-desktop-info",
    "desktop_reload",          "", "|", "plugin:|"};

std::set<std::string> expected_allowed(PageKind page, LabelKind label) {
    std::set<std::string> keys;
    const bool local = page == PageKind::local;
    const bool service = page == PageKind::service;
    if (label == LabelKind::other || !(local || service)) return keys;
    for (std::string_view key : qv::test::page_keys) keys.emplace(key);
    if (local && label == LabelKind::main) {
        keys.emplace("desktop_reload_remote");
        for (std::string& key : qv::test::core_keys()) keys.insert(std::move(key));
    }
    return keys;
}

TEST(CommandCheck, WholeTableAsAMatrix) {
    std::vector<std::string> keys = qv::test::table_keys();
    keys.insert(keys.end(), absent_keys.begin(), absent_keys.end());
    keys.emplace_back(std::string_view("desktop_info\0", 13));

    for (const PageCase& p : pages) {
        const CallingPage page = page_at(p.url);
        for (const LabelCase& l : labels) {
            const std::set<std::string> expected = expected_allowed(p.kind, l.kind);
            for (const std::string& key : keys) {
                auto result = qv::shell::acl::check_command(service_table(), key, l.label, l.label, page);
                const bool want = expected.contains(key);
                EXPECT_EQ(result.has_value(), want)
                    << "page " << p.url << ", window \"" << l.label << "\", command " << key;
                if (result) {
                    EXPECT_FALSE(result->empty());
                } else {
                    EXPECT_EQ(result.error(), "Command " + key + " not allowed by ACL");
                }
            }
        }
    }
}

TEST(CommandCheck, LocalPagesAreTheAssetSchemeOnly) {
    EXPECT_EQ(page_at("qv-app://localhost/index.html").kind, CallingPage::Kind::local);
    EXPECT_EQ(page_at("qv-app://other/x").kind, CallingPage::Kind::local);
    EXPECT_EQ(page_at("QV-APP://localhost/").kind, CallingPage::Kind::local);
    EXPECT_EQ(page_at("qv-apps://localhost/").kind, CallingPage::Kind::remote);
    EXPECT_EQ(page_at("https://qv-app/").kind, CallingPage::Kind::remote);
    EXPECT_EQ(page_at("https://service.example/").kind, CallingPage::Kind::remote);
}

TEST(CommandCheck, KeepsTheGrantsThatFit) {
    const CallingPage local = page_at("qv-app://localhost/index.html");
    const CallingPage service = page_at("https://service.example/workorders");
    struct Case {
        std::string_view key;
        std::string_view window;
        const CallingPage* page;
        std::size_t kept;
    };
    const Case cases[] = {
        {"desktop_info", "main", &local, 2},          {"desktop_info", "win-3", &local, 1},
        {"desktop_info", "main", &service, 1},        {"desktop_info", "win-3", &service, 1},
        {"desktop_reload_remote", "main", &local, 1}, {"plugin:window|title", "main", &local, 1},
    };
    for (const Case& c : cases) {
        auto kept = qv::shell::acl::check_command(service_table(), c.key, c.window, c.window, *c.page);
        ASSERT_TRUE(kept) << c.key;
        EXPECT_EQ(kept->size(), c.kept) << c.key << " " << c.window;
    }
    auto kept = qv::shell::acl::check_command(service_table(), "desktop_info", "main", "main", service);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->front(), &service_table().allowed.find("desktop_info")->second[2]);
}

TEST(CommandCheck, WebviewLabelAloneDoesNotOpenAWindowGlob) {
    const CallingPage local = page_at("qv-app://localhost/index.html");
    // No grant has web-view globs, so only the window label decides.
    EXPECT_FALSE(qv::shell::acl::check_command(service_table(), "desktop_reload_remote", "win-1", "main", local));
    EXPECT_TRUE(qv::shell::acl::check_command(service_table(), "desktop_reload_remote", "main", "win-1", local));
}

TEST(CommandCheck, RefusalNamesTheCommandAsSent) {
    const CallingPage service = page_at("https://service.example/");
    auto refused = qv::shell::acl::check_command(service_table(), "desktop_reload_remote", "main", "main", service);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Command desktop_reload_remote not allowed by ACL");
    refused = qv::shell::acl::check_command(service_table(), "plugin:window|title", "win-1", "win-1", service);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Command plugin:window|title not allowed by ACL");
}

TEST(CommandCheck, ServiceOriginWithItsOwnPort) {
    auto with_port = qv::config::grant_table("https://localhost:47443");
    ASSERT_TRUE(with_port) << with_port.error();
    struct Case {
        std::string_view url;
        bool allowed;
    };
    constexpr Case cases[] = {
        {"https://localhost:47443/workorders", true}, {"https://LOCALHOST:47443/", true},
        {"https://localhost/", false},                {"https://localhost:443/", false},
        {"https://127.0.0.1:47443/", false},          {"http://localhost:47443/", false},
    };
    for (const Case& c : cases) {
        auto result = qv::shell::acl::check_command(*with_port, "desktop_notify", "main", "main", page_at(c.url));
        EXPECT_EQ(result.has_value(), c.allowed) << c.url;
    }
}

TEST(CommandCheck, ADenyGrantOutweighsTheAllows) {
    qv::shell::acl::Catalogue catalogue = qv::config::permission_catalogue();
    std::vector<qv::shell::acl::CapabilitySpec> specs = qv::config::capabilities(service_origin);
    specs.push_back({.identifier = "no-badge-in-popups", .window_globs = {"win-*"}, .allow_local = true,
                     .remote_patterns = {std::string(service_origin)}, .permissions = {"deny-desktop-set-badge"}});
    auto built = qv::shell::acl::build_grant_table(catalogue, specs, qv::config::app_acl_key);
    ASSERT_TRUE(built) << built.error();
    ASSERT_EQ(built->denied.size(), 1u);
    const CallingPage service = page_at("https://service.example/");
    EXPECT_TRUE(qv::shell::acl::check_command(*built, "desktop_set_badge", "main", "main", service));
    auto refused = qv::shell::acl::check_command(*built, "desktop_set_badge", "win-1", "win-1", service);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Command desktop_set_badge not allowed by ACL");
    EXPECT_TRUE(qv::shell::acl::check_command(*built, "desktop_notify", "win-1", "win-1", service));
}

TEST(BridgeTexts, AreTheShellsOwn) {
    EXPECT_EQ(qv::shell::acl::not_allowed_text("plugin:opener|open_url"),
              "Command plugin:opener|open_url not allowed by ACL");
    EXPECT_EQ(qv::shell::acl::plugin_not_found_text("opener"), "plugin opener not found");
    EXPECT_EQ(qv::shell::acl::command_not_found_text("open_url"), "Command open_url not found");
}

}  // namespace
