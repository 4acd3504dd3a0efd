// app_setup's order on the in-memory shell: updater, start URL, launch links,
// health, the main window (service or offline page), the deep-link listener,
// the update thread.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "program_fixture.h"
#include "shell/plugins/plugins.h"
#include "src/service_origin.h"
#include "src/setup.h"

namespace qv::program {
namespace {

using shell::fake::WindowOp;
using testing::ProgramShell;
using testing::StandInServices;
using testing::service;
using testing::navigations;
using testing::url;

std::string page_of(const shell::WindowSpec& spec) {
    if (const auto* external = std::get_if<shell::ExternalPage>(&spec.page)) return external->url.href();
    return "embedded:" + std::get<shell::EmbeddedPage>(spec.page).path;
}

// A deep-link facility that cannot say what the program was opened with.
class BrokenDeepLinks : public shell::plugins::DeepLinkPlugin {
public:
    Result<std::optional<std::vector<Url>>> get_current() const override { return fail("no launch links"); }
    void deliver(std::vector<Url>) override {}
    std::vector<Url> links_in(const std::vector<std::string>&) const override { return {}; }
};

TEST(AppSetup, AHealthyServiceOpensTheMainWindowOnTheStartPageWithThePageGlobalAndPolicies) {
    ProgramShell shell;
    StandInServices stand_in;
    ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services()));

    EXPECT_EQ(stand_in.health_checks, (std::vector<std::string>{testing::base_url().href()}));
    ASSERT_NE(shell.handle().find_plugin("updater"), nullptr);
    const auto windows = shell.fake->windows();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].spec.label, "main");
    EXPECT_EQ(page_of(windows[0].spec), service("/workorders"));
    EXPECT_EQ(windows[0].spec.main_frame_init_scripts.size(), 1u);
    EXPECT_TRUE(windows[0].had_navigation_handler && windows[0].had_new_window_handler &&
                windows[0].had_download_handler);
    EXPECT_TRUE(windows[0].spec.centered);
}

TEST(AppSetup, AnUnhealthyServiceOpensTheOfflinePageWithoutPageGlobalOrPolicies) {
    ProgramShell shell;
    StandInServices stand_in;
    stand_in.healthy = false;
    ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services()));

    const auto windows = shell.fake->windows();
    ASSERT_EQ(windows.size(), 1u);
    const shell::WindowSpec& spec = windows[0].spec;
    EXPECT_EQ(spec.label, "main");
    EXPECT_EQ(page_of(spec), "embedded:index.html");
    EXPECT_EQ(spec.title, "Quorvanta");
    testing::expect_main_window_sizes(spec);
    EXPECT_TRUE(spec.main_frame_init_scripts.empty());
    EXPECT_FALSE(windows[0].had_navigation_handler || windows[0].had_new_window_handler ||
                 windows[0].had_download_handler);

    // Without policies, the shell lets navigations load and denies new windows.
    EXPECT_TRUE(shell.fake->request_navigation("main", url("mailto:a@b.example")));
    EXPECT_EQ(shell.fake->request_new_window("main", url(service("/x"))).kind, shell::PopupDecision::Kind::deny);
    EXPECT_TRUE(shell.opener->opened().empty());
}

struct LaunchCase {
    std::string name;
    std::optional<std::vector<std::string>> links;
    bool healthy = true;
    std::string expected_page;
};

void PrintTo(const LaunchCase& c, std::ostream* os) { *os << c.name; }

class LaunchLinks : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(LaunchLinks, TheFirstMappableLinkIsTheStartPageWhenTheServiceIsHealthy) {
    const LaunchCase& c = GetParam();
    ProgramShell shell;
    if (c.links) {
        std::vector<Url> urls;
        for (const auto& link : *c.links) urls.push_back(url(link));
        shell.deep_link->set_current(std::move(urls));
    }
    StandInServices stand_in;
    stand_in.healthy = c.healthy;
    ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services()));
    const auto window = shell.fake->window("main");
    ASSERT_TRUE(window);
    EXPECT_EQ(page_of(window->spec), c.expected_page.rfind("embedded:", 0) == 0 ? c.expected_page
                                                                                 : service(c.expected_page));
}

INSTANTIATE_TEST_SUITE_P(
    Table, LaunchLinks,
    ::testing::Values(
        LaunchCase{"NoDelivery", std::nullopt, true, "/workorders"},
        LaunchCase{"EmptyList", std::vector<std::string>{}, true, "/workorders"},
        LaunchCase{"FirstMappableWins",
                   std::vector<std::string>{"https://elsewhere.example/", "quorvanta://workorder/7",
                                            "quorvanta://login"},
                   true, "/workorders/7"},
        LaunchCase{"OtherSchemesOnly",
                   std::vector<std::string>{"https://elsewhere.example/", "mailto:a@b.example"}, true,
                   "/workorders"},
        LaunchCase{"LostWhenUnhealthy", std::vector<std::string>{"quorvanta://workorder/7"}, false,
                   "embedded:index.html"}),
    [](const auto& test_case) { return test_case.param.name; });

TEST(AppSetup, ADeepLinkFacilityErrorKeepsTheStartPage) {
    ProgramShell shell({}, std::make_unique<BrokenDeepLinks>());
    StandInServices stand_in;
    ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services()));
    const auto window = shell.fake->window("main");
    ASSERT_TRUE(window);
    EXPECT_EQ(page_of(window->spec), service("/workorders"));
}

TEST(AppSetup, AnUpdaterThatRefusesToStartEndsSetupWithTheShellsErrorBeforeAnythingElse) {
    ProgramShell shell;
    StandInServices stand_in;
    stand_in.updater_refusal = "the endpoint is not https";
    auto result = app_setup_with(shell.handle(), stand_in.services());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "failed to initialize plugin `updater`: the endpoint is not https");
    EXPECT_TRUE(stand_in.health_checks.empty());
    EXPECT_TRUE(shell.fake->windows().empty());
    EXPECT_EQ(stand_in.update_thread->runs, 0);
}

TEST(AppSetup, AWindowThatCannotBeBuiltEndsSetupWithTheShellsError) {
    for (const bool healthy : {true, false}) {
        ProgramShell shell;
        StandInServices stand_in;
        stand_in.healthy = healthy;
        shell.fake->fail_next_window_build("cannot open display");
        auto result = app_setup_with(shell.handle(), stand_in.services());
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "cannot open display");
        EXPECT_EQ(stand_in.update_thread->runs, 0);
    }
}

TEST(AppSetup, TheUpdateThreadStartsAfterTheMainWindowInBothCases) {
    for (const bool healthy : {true, false}) {
        ProgramShell shell;
        StandInServices stand_in;
        stand_in.healthy = healthy;
        ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (stand_in.update_thread->runs == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_EQ(stand_in.update_thread->runs, 1);
        EXPECT_TRUE(stand_in.update_thread->saw_main_window);
    }
}

// Links that a second launch delivers while the health check is out: held
// until the listener is subscribed, then taken in order, so the last wins on
// the service and on the offline page alike; the launch links were read
// before the check and stay the start page.
struct DuringCheckCase {
    std::string name;
    bool healthy = true;
    std::vector<std::string> launch_links;
    std::vector<std::vector<std::string>> deliveries;  // during the check, in order
    std::string first_page;                            // a service path, or "embedded:..."
    std::vector<std::string> navigated;                // service paths, after the window opened
};

void PrintTo(const DuringCheckCase& c, std::ostream* os) { *os << c.name; }

class LinksDuringTheCheck : public ::testing::TestWithParam<DuringCheckCase> {};

TEST_P(LinksDuringTheCheck, AreHeldForTheListenerAndTheLastWins) {
    const DuringCheckCase& c = GetParam();
    ProgramShell shell;
    std::vector<Url> launch;
    for (const auto& link : c.launch_links) launch.push_back(url(link));
    shell.deep_link->set_current(std::move(launch));
    StandInServices stand_in;
    stand_in.healthy = c.healthy;
    stand_in.during_check = [&] {
        for (const auto& delivery : c.deliveries) {
            std::vector<Url> urls;
            for (const auto& link : delivery) urls.push_back(url(link));
            shell.deep_link->deliver(std::move(urls));
        }
    };
    ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services()));

    const auto window = shell.fake->window("main");
    ASSERT_TRUE(window);
    EXPECT_EQ(page_of(window->spec), c.first_page.starts_with("embedded:") ? c.first_page : service(c.first_page));
    std::vector<std::string> expected;
    for (const auto& path : c.navigated) expected.push_back(service(path));
    EXPECT_EQ(navigations(shell), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinksDuringTheCheck,
    ::testing::Values(
        DuringCheckCase{"TwoLinksInOneHandOverHealthy", true, {},
                        {{"quorvanta://workorder/7", "quorvanta://workorder/8"}}, "/workorders", {"/workorders/8"}},
        DuringCheckCase{"TwoLinksInOneHandOverOffline", false, {},
                        {{"quorvanta://workorder/7", "quorvanta://workorder/8"}}, "embedded:index.html",
                        {"/workorders/8"}},
        DuringCheckCase{"TheLaunchLinkStaysTheStartPage", true, {"quorvanta://workorder/1"},
                        {{"quorvanta://workorder/7"}}, "/workorders/1", {"/workorders/7"}},
        DuringCheckCase{"TwoHandOversInTheirOrder", true, {},
                        {{"quorvanta://workorder/7"}, {"quorvanta://login"}}, "/workorders",
                        {"/workorders/7", "/login"}},
        DuringCheckCase{"OnlyTheNewestAreHeld", false, {},
                        {{"quorvanta://workorder/1"}, {"quorvanta://workorder/2"}, {"quorvanta://workorder/3"},
                         {"quorvanta://workorder/4"}, {"quorvanta://workorder/5"}, {"quorvanta://workorder/6"},
                         {"quorvanta://workorder/7"}, {"quorvanta://workorder/8"}, {"quorvanta://workorder/9"},
                         {"quorvanta://workorder/10"}, {"quorvanta://workorder/11"}, {"quorvanta://workorder/12"},
                         {"quorvanta://workorder/13"}, {"quorvanta://workorder/14"}, {"quorvanta://workorder/15"},
                         {"quorvanta://workorder/16"}, {"quorvanta://workorder/17"}},
                        "embedded:index.html",
                        {"/workorders/2", "/workorders/3", "/workorders/4", "/workorders/5", "/workorders/6",
                         "/workorders/7", "/workorders/8", "/workorders/9", "/workorders/10", "/workorders/11",
                         "/workorders/12", "/workorders/13", "/workorders/14", "/workorders/15", "/workorders/16",
                         "/workorders/17"}}),
    [](const auto& test_case) { return test_case.param.name; });

// The program reads its launch links before it sends the health check, and
// holds what comes while the check is out, even when setup starts later.
TEST(AppSetup, LinksReadBeforeTheCheckIsSentKeepTheLaunchTargetAndHoldLaterDeliveries) {
    ProgramShell shell;
    shell.deep_link->set_current({url("quorvanta://workorder/1")});
    auto links = StartUpLinks::read(shell.handle());
    shell.deep_link->deliver({url("quorvanta://workorder/7"), url("quorvanta://workorder/8")});
    EXPECT_TRUE(shell.fake->ops().empty());

    StandInServices stand_in;
    ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services(), links));
    ASSERT_TRUE(shell.fake->window("main"));
    EXPECT_EQ(page_of(shell.fake->window("main")->spec), service("/workorders/1"));
    EXPECT_EQ(navigations(shell), std::vector<std::string>{service("/workorders/8")});
}

TEST(AppSetup, DeepLinksThatArriveLaterSendTheMainWindowThereEvenOnTheOfflinePage) {
    ProgramShell shell;
    StandInServices stand_in;
    stand_in.healthy = false;
    ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services()));
    shell.deep_link->deliver({url("quorvanta://workorder/42")});
    const auto ops = shell.fake->ops();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0], (WindowOp{WindowOp::Kind::navigate, "main", service("/workorders/42"), std::nullopt}));
    // The offline window keeps its lack of policies after it moved.
    EXPECT_FALSE(shell.fake->window("main")->had_navigation_handler);
}

}  // namespace
}  // namespace qv::program
