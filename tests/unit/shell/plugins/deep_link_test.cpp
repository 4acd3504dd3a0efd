// The deep-link plugin: its settings, the links among launch arguments, and
// deliveries with their event.

#include <gtest/gtest.h>

#include "shell/plugins/deep_link_settings.h"
#include "shell/plugins/launch_args.h"
#include "shell/plugins/plugins.h"
#include "test_shell.h"

namespace qv::testing {
namespace {

using shell::plugins::DeepLinkPlugin;

// Tests the deep-link plugin. deep_link_schemes turns the settings JSON into lowercased scheme
// lists or refuses other shapes. The DeepLinks fixture sets the launch arguments and then builds a
// TestShell holding only this plugin. links_in picks the URLs of a configured scheme from an
// argument list, keeping at most max_links_per_launch of the last ones. Links given at launch
// become what get_current returns. deliver emits deep_link_event with the links as a JSON array,
// then makes them the current links.
std::vector<std::string> hrefs(const std::vector<Url>& urls) {
    std::vector<std::string> texts;
    for (const auto& url : urls) texts.push_back(url.href());
    return texts;
}

TEST(DeepLinkSettings, ReadsTheSchemesOrRefusesAnotherForm) {
    struct Case {
        const char* settings;
        std::optional<std::vector<std::string>> schemes;  // none: an error
    };
    // Scheme names come back lowercased. A missing deep-link or schemes key gives an empty list,
    // not an error. Schemes that are not an array of strings, or a deep-link entry of another
    // shape, are refused.
    const Case cases[] = {
        {R"({"deep-link":{"desktop":{"schemes":["quorvanta"]}}})", std::vector<std::string>{"quorvanta"}},
        {R"({"deep-link":{"desktop":{"schemes":["Quorvanta","x-app"]}}})",
         std::vector<std::string>{"quorvanta", "x-app"}},
        {R"({"updater":{}})", std::vector<std::string>{}},
        {R"({"deep-link":{"desktop":{}}})", std::vector<std::string>{}},
        {R"({"deep-link":{"desktop":{"schemes":"quorvanta"}}})", std::nullopt},
        {R"({"deep-link":{"desktop":{"schemes":[1]}}})", std::nullopt},
        {R"({"deep-link":{"mobile":[]}})", std::nullopt},
        {R"({"deep-link":[]})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        // The whole settings object is passed; the function finds the deep-link key itself.
        const auto schemes = shell::plugins::deep_link_schemes(nlohmann::json::parse(c.settings));
        // Compared first so that schemes is dereferenced only when both sides hold a list.
        ASSERT_EQ(schemes.has_value(), c.schemes.has_value());
        if (c.schemes) {
            EXPECT_EQ(*schemes, *c.schemes);
        }
    }
}

class DeepLinks : public ::testing::Test {
protected:
    DeepLinkPlugin* start_with_args(std::vector<const char*> argv,
                                    nlohmann::json settings = deep_link_settings()) {
        // Done before the shell is built, so the plugin sees these arguments when it starts.
        shell::set_launch_args(static_cast<int>(argv.size()), argv.data());
        std::vector<std::unique_ptr<shell::Plugin>> plugins;
        plugins.push_back(shell::plugins::make_deep_link_plugin());
        // emplace replaces any shell built earlier. On a failed build the shell stays in shell_,
        // so a test can still read build_error.
        shell_.emplace(std::move(plugins), std::move(settings));
        if (!shell_->built()) return nullptr;
        return shell_->handle().plugin<DeepLinkPlugin>("deep-link");
    }

    std::optional<TestShell> shell_;
};

TEST_F(DeepLinks, LinksOfTheSchemeAmongTheArgumentsInOrder) {
    auto* deep_link = start_with_args({"/usr/bin/quorvanta"});
    ASSERT_NE(deep_link, nullptr);
    const std::vector<std::string> args = {
        "quorvanta://program-path-is-not-an-argument",
        "quorvanta://workorder/1",
        "https://quorvanta.example/x",
        "QUORVANTA://LOGIN",
        "quorvanta:",          // no host: still a URL of the scheme
        "workorder/2",         // relative: not a URL
        "quorvantax://y",
        "quorvanta://workorder/1",
    };
    EXPECT_EQ(hrefs(deep_link->links_in(args)),
              (std::vector<std::string>{"quorvanta://workorder/1", "quorvanta://LOGIN", "quorvanta:",
                                        "quorvanta://workorder/1"}));
}

// A launch with thousands of links costs the loop no more than one with the
// cap's worth: the last ones are taken, in their order (the last link wins),
// the ones before them dropped; other arguments among them take no place.
TEST_F(DeepLinks, OnlyTheLastLinksOfALaunchAreTaken) {
    auto* deep_link = start_with_args({"/usr/bin/quorvanta"});
    ASSERT_NE(deep_link, nullptr);
    constexpr int count = 10000;
    std::vector<std::string> args = {"/usr/bin/quorvanta", "--flag"};
    for (int i = 0; i < count; ++i) {
        args.push_back("quorvanta://workorder/" + std::to_string(i));
        if (i == count - 2) args.push_back("https://quorvanta.example/not-a-deep-link");
    }
    args.push_back("--after");
    const std::vector<Url> links = deep_link->links_in(args);
    constexpr auto cap = static_cast<int>(shell::plugins::max_links_per_launch);
    ASSERT_EQ(links.size(), shell::plugins::max_links_per_launch);
    // With count 10000 and a cap of N, link i must be workorder/(10000 - N + i), so the list runs
    // up to workorder/9999. The https argument sits between the last two links and takes no slot.
    for (int i = 0; i < cap; ++i) {
        EXPECT_EQ(links[i].href(), "quorvanta://workorder/" + std::to_string(count - cap + i)) << i;
    }
}

TEST_F(DeepLinks, LaunchLinksAreTheCurrentLinks) {
    auto* deep_link = start_with_args({"/usr/bin/quorvanta", "quorvanta://auth/callback?code=9", "--x"});
    ASSERT_NE(deep_link, nullptr);
    const auto current = deep_link->get_current();
    ASSERT_TRUE(current);
    // The outer check is that the call worked; the inner one is whether any launch links exist.
    ASSERT_TRUE(current->has_value());
    EXPECT_EQ(hrefs(**current), std::vector<std::string>{"quorvanta://auth/callback?code=9"});
}

TEST_F(DeepLinks, NoLaunchLinksMeansNoCurrentLinks) {
    // The only argument after the program path is not of the scheme, so the call works but holds
    // no links.
    auto* deep_link = start_with_args({"/usr/bin/quorvanta", "https://quorvanta.example/"});
    ASSERT_NE(deep_link, nullptr);
    const auto current = deep_link->get_current();
    ASSERT_TRUE(current);
    EXPECT_FALSE(current->has_value());
}

TEST_F(DeepLinks, SettingsOfAnotherFormFailTheBuild) {
    // A number where the scheme list belongs fails the whole build, and the build error names the
    // plugin.
    EXPECT_EQ(start_with_args({"/usr/bin/quorvanta"}, {{"deep-link", {{"desktop", {{"schemes", 7}}}}}}), nullptr);
    EXPECT_NE(shell_->build_error().find("deep-link"), std::string::npos) << shell_->build_error();
}

TEST_F(DeepLinks, DeliveryEmitsTheCompactArrayBeforeReplacingTheCurrentLinks) {
    auto* deep_link = start_with_args({"/usr/bin/quorvanta", "quorvanta://workorder/1"});
    ASSERT_NE(deep_link, nullptr);
    struct Seen {
        std::string payload;
        std::vector<std::string> current_during_emission;
    };
    std::vector<Seen> seen;
    // The listener reads get_current while the event is being emitted, which shows whether the
    // current links are replaced before or after emission.
    shell_->handle().listen(std::string(shell::plugins::deep_link_event), [&](std::string_view payload) {
        const auto current = deep_link->get_current();
        seen.push_back({std::string(payload), current && current->has_value() ? hrefs(**current)
                                                                               : std::vector<std::string>{}});
    });

    auto a = Url::parse("quorvanta://workorder/2?tab=\"notas\"");
    auto b = Url::parse("https://quorvanta.example/");
    ASSERT_TRUE(a && b);
    // Delivered as given, with a URL of another scheme and a duplicate, so deliver is shown to
    // filter nothing.
    deep_link->deliver({*a, *b, *a});

    ASSERT_EQ(seen.size(), 1u);  // the listener ran inside the delivery
    // The quotes were percent-encoded when the URL was parsed, so the array needs no escaping; it
    // has no spaces between its elements.
    EXPECT_EQ(seen[0].payload,
              R"(["quorvanta://workorder/2?tab=%22notas%22","https://quorvanta.example/","quorvanta://workorder/2?tab=%22notas%22"])");
    // Still the launch link during emission: the event goes out before the current links are
    // replaced.
    EXPECT_EQ(seen[0].current_during_emission, std::vector<std::string>{"quorvanta://workorder/1"});
    const auto current = deep_link->get_current();
    ASSERT_TRUE(current && current->has_value());
    // Afterwards the current links are exactly the delivered list, in order and with its
    // duplicate.
    EXPECT_EQ(hrefs(**current), (std::vector<std::string>{a->href(), b->href(), a->href()}));
}

}  // namespace
}  // namespace qv::testing
