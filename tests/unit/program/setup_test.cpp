// app_setup's order on the in-memory shell: updater, start URL, launch links,
// health, the main window (service or offline page), the deep-link listener,
// the update thread.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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

// Links that a second launch delivers while the health check is out: of all
// of them the last one that maps is where the main window opens, on the
// service and on the offline window alike: one page load, no navigation that
// cuts the first page short. The launch links were read before the check.
struct DuringCheckCase {
    std::string name;
    bool healthy = true;
    std::vector<std::string> launch_links;
    std::vector<std::vector<std::string>> deliveries;  // during the check, in order
    std::string first_page;                            // a service path, or "embedded:..."
};

void PrintTo(const DuringCheckCase& c, std::ostream* os) { *os << c.name; }

class LinksDuringTheCheck : public ::testing::TestWithParam<DuringCheckCase> {};

TEST_P(LinksDuringTheCheck, TheLastThatMapsIsTheFirstPageAndNothingNavigates) {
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
    EXPECT_EQ(navigations(shell), std::vector<std::string>{});
    // The offline window stays the offline window on a link's page: no page
    // global, no policies.
    EXPECT_EQ(window->spec.main_frame_init_scripts.size(), c.healthy ? 1u : 0u);
    EXPECT_EQ(window->had_navigation_handler, c.healthy);
    EXPECT_EQ(window->had_download_handler, c.healthy);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LinksDuringTheCheck,
    ::testing::Values(
        DuringCheckCase{"TwoLinksInOneHandOverHealthy", true, {},
                        {{"quorvanta://workorder/7", "quorvanta://workorder/8"}}, "/workorders/8"},
        DuringCheckCase{"TwoLinksInOneHandOverOffline", false, {},
                        {{"quorvanta://workorder/7", "quorvanta://workorder/8"}}, "/workorders/8"},
        DuringCheckCase{"AHeldLinkWinsOverTheLaunchLink", true, {"quorvanta://workorder/1"},
                        {{"quorvanta://workorder/7"}}, "/workorders/7"},
        DuringCheckCase{"OfTwoHandOversTheLast", true, {},
                        {{"quorvanta://workorder/7"}, {"quorvanta://login"}}, "/login"},
        DuringCheckCase{"AHandOverWithoutALinkThatMapsChangesNothing", false, {},
                        {{"quorvanta://workorder/7"}, {"https://elsewhere.example/"}}, "/workorders/7"},
        DuringCheckCase{"NoHandOverLeavesTheOfflinePage", false, {"quorvanta://workorder/1"}, {},
                        "embedded:index.html"}),
    [](const auto& test_case) { return test_case.param.name; });

// Twenty second launches during the check: one first page, the last link's.
TEST(AppSetup, ManyHandOversDuringTheCheckAreOneFirstPage) {
    for (const bool healthy : {true, false}) {
        ProgramShell shell;
        StandInServices stand_in;
        stand_in.healthy = healthy;
        stand_in.during_check = [&] {
            for (int i = 1; i <= 20; ++i) shell.deep_link->deliver({url("quorvanta://workorder/" + std::to_string(i))});
        };
        ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services()));
        ASSERT_TRUE(shell.fake->window("main"));
        EXPECT_EQ(page_of(shell.fake->window("main")->spec), service("/workorders/20"));
        EXPECT_EQ(navigations(shell), std::vector<std::string>{});
    }
}

// The program reads its launch links before it sends the health check, and
// holds what comes while the check is out, even when setup starts later.
TEST(AppSetup, LinksReadBeforeTheCheckIsSentHoldLaterDeliveriesForTheFirstPage) {
    ProgramShell shell;
    shell.deep_link->set_current({url("quorvanta://workorder/1")});
    auto links = StartUpLinks::read(shell.handle());
    shell.deep_link->deliver({url("quorvanta://workorder/7"), url("quorvanta://workorder/8")});
    EXPECT_TRUE(shell.fake->ops().empty());

    StandInServices stand_in;
    ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services(), links));
    ASSERT_TRUE(shell.fake->window("main"));
    EXPECT_EQ(page_of(shell.fake->window("main")->spec), service("/workorders/8"));
    EXPECT_EQ(navigations(shell), std::vector<std::string>{});
}

// One link handed over at each step of the start, the step held through the
// services' seam: once the links are read and the check is sent, while the
// check is out, and once the window is open. Healthy or not, the window ends
// on the link's page, by its first page or by one navigation.
TEST(AppSetup, ALinkHandedOverAtAnyStepOfTheStartEndsOnItsPage) {
    enum class Step : std::uint8_t { check_sent, check_out, window_open };
    for (const bool healthy : {true, false}) {
        for (const Step step : {Step::check_sent, Step::check_out, Step::window_open}) {
            SCOPED_TRACE(std::string(healthy ? "healthy, " : "unhealthy, ") + "step " + std::to_string(int(step)));
            ProgramShell shell;
            auto hand_over = [&] { shell.deep_link->deliver({url("quorvanta://workorder/77")}); };
            auto links = StartUpLinks::read(shell.handle());
            if (step == Step::check_sent) hand_over();
            StandInServices stand_in;
            stand_in.healthy = healthy;
            if (step == Step::check_out) stand_in.during_check = hand_over;
            ASSERT_TRUE(app_setup_with(shell.handle(), stand_in.services(), links));
            if (step == Step::window_open) hand_over();

            const auto window = shell.fake->window("main");
            ASSERT_TRUE(window);
            const std::vector<std::string> moved = navigations(shell);
            EXPECT_EQ(moved.empty() ? page_of(window->spec) : moved.back(), service("/workorders/77"));
            EXPECT_LE(moved.size(), 1u);
        }
    }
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
