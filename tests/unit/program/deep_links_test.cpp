// Deep-link events while the program runs, and second launches.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "src/deep_links.h"
#include "src/second_instance.h"
#include "src/service_origin.h"
#include "src/app_windows.h"

namespace qv::program {
namespace {

using shell::fake::WindowOp;
using testing::ProgramShell;
using testing::service;
using testing::navigations;
using testing::url;

// Checks how a JSON payload of deep links passed to handle_deep_link_event becomes navigation of
// the window named "main", and how on_second_instance raises that window. Each test creates the
// main window at the work-order list first, fires one event, then compares what the shell's fake
// recorded. In the table, a link of another scheme is only skipped, but an element that is not a
// string or not a URL, or any text beyond the one array, voids the whole event. The
// second-instance tests also show that a call from a worker reaches the window only once the
// fake's loop is pumped.
struct PayloadCase {
    std::string name;
    std::string payload;
    std::vector<std::string> navigated;  // paths on the service origin, in order
};

// Googletest finds this by argument lookup and uses it to print the parameter in failure messages,
// so only the payload text is shown.
void PrintTo(const PayloadCase& c, std::ostream* os) { *os << c.payload; }

class DeepLinkEvent : public ::testing::TestWithParam<PayloadCase> {};

// The table holds paths only; each one is prefixed with service() here, so "/workorders/7" is
// compared as the full service URL of that path.
TEST_P(DeepLinkEvent, NavigatesTheMainWindowOnceToTheLastMappableLinkOrIgnoresTheWholeEvent) {
    ProgramShell shell;
    // Without a main window the event does nothing (see WithoutAMainWindowNothingHappens), so
    // every later comparison would be meaningless.
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    handle_deep_link_event(shell.handle(), GetParam().payload);
    std::vector<std::string> expected;
    for (const auto& path : GetParam().navigated) expected.push_back(service(path));
    EXPECT_EQ(navigations(shell), expected) << GetParam().payload;
}

// The last argument names each instance by its case name instead of an index. In the table, the
// last mappable link wins: in "WhiteSpaceAroundTokens" the login link is followed by the callback
// link, so only "/auth/callback" is navigated. JSON escapes are undone before mapping, so
// "EscapedText" still reaches "/workorders/7".
INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkEvent,
    ::testing::Values(
        PayloadCase{"OneWorkOrder", R"(["quorvanta://workorder/7"])", {"/workorders/7"}},
        PayloadCase{"Empty", "[]", {}},
        PayloadCase{"WhiteSpaceAroundTokens", " \t\n[ \"quorvanta://login\" ,\r\n\"quorvanta://auth/callback\" ] \n",
                    {"/auth/callback"}},
        PayloadCase{"TwoLinksLastWins", R"(["quorvanta://workorder/1","quorvanta://workorder/2"])",
                    {"/workorders/2"}},
        PayloadCase{"OtherSchemesAreSkipped", R"(["https://elsewhere.example/","quorvanta://login"])", {"/login"}},
        PayloadCase{"ALastLinkOfAnotherSchemeIsSkipped",
                    R"(["quorvanta://workorder/1","quorvanta://login","mailto:a@b.example"])", {"/login"}},
        PayloadCase{"SecondElementNotAUrl", R"(["quorvanta://login","not a url"])", {}},
        PayloadCase{"SecondElementNotAString", R"(["quorvanta://login",7])", {}},
        PayloadCase{"TextAfterTheArray", R"(["quorvanta://login"] x)", {}},
        PayloadCase{"TwoValues", R"(["quorvanta://login"] [])", {}},
        PayloadCase{"NotAnArray", R"({"url":"quorvanta://login"})", {}},
        PayloadCase{"AString", R"("quorvanta://login")", {}},
        PayloadCase{"Unterminated", R"(["quorvanta://login")", {}},
        PayloadCase{"Nothing", "", {}},
        PayloadCase{"EscapedText", R"(["quorvanta:\/\/workorder\/\u0037"])", {"/workorders/7"}},
        PayloadCase{"FormFeedIsNotJsonWhiteSpace", "\f[\"quorvanta://login\"]", {}},
        PayloadCase{"ACommentIsNotJson", "[\"quorvanta://login\"] // x", {}}),
    [](const auto& test_case) { return test_case.param.name; });

// One event with many links asks the window for one navigation, not one per
// link: the same end state without holding the loop for each.
TEST(DeepLinkEvent, ManyLinksNavigateOnceToTheLast) {
    ProgramShell shell;
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    nlohmann::json payload = nlohmann::json::array();
    // Links 0 to 4999 are built as a JSON array and dumped, so the payload is always valid and
    // only its size is under test.
    for (int i = 0; i < 5000; ++i) payload.push_back("quorvanta://workorder/" + std::to_string(i));
    handle_deep_link_event(shell.handle(), payload.dump());
    EXPECT_EQ(navigations(shell), std::vector<std::string>{service("/workorders/4999")});
}

TEST(DeepLinkEvent, AMappedLinkBringsTheMainWindowForward) {
    ProgramShell shell;
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    handle_deep_link_event(shell.handle(), R"(["quorvanta://workorder/12345"])");
    // The whole recorded sequence must equal the one brought_forward builds for the mapped URL, so
    // any extra or repeated operation fails.
    EXPECT_EQ(shell.fake->ops(), testing::brought_forward(service("/workorders/12345")));
}

TEST(DeepLinkEvent, WithoutAMainWindowNothingHappens) {
    ProgramShell shell;
    handle_deep_link_event(shell.handle(), R"(["quorvanta://login"])");
    EXPECT_TRUE(shell.fake->ops().empty());
}

TEST(SecondInstance, BringsTheMainWindowForwardAndIgnoresItsArguments) {
    ProgramShell shell;
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    // The arguments hold a deep link, yet the expected operations carry no URL, so a second launch
    // never navigates.
    on_second_instance(shell.handle(), {"/opt/quorvanta/quorvanta", "quorvanta://login"}, "/home/u");
    EXPECT_EQ(shell.fake->ops(), testing::brought_forward(std::nullopt));
}

TEST(SecondInstance, FromAWorkerTheEventLoopCarriesTheOperationsOut) {
    ProgramShell shell;
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    // The handle is captured by value so the worker does not touch the fixture, and join() ensures
    // the call has returned before the loop is pumped.
    std::thread worker([handle = shell.handle()] { on_second_instance(handle, {""}, ""); });
    worker.join();
    // ASSERT keeps back() from running on an empty list if the operations never arrive; three are
    // expected, and the focus comes last.
    ASSERT_TRUE(shell.fake->pump_until([&] { return shell.fake->ops().size() == 3; }));
    EXPECT_EQ(shell.fake->ops().back().kind, WindowOp::Kind::focus);
}

TEST(SecondInstance, WithoutAMainWindowNothingHappens) {
    ProgramShell shell;
    on_second_instance(shell.handle(), {""}, "");
    EXPECT_TRUE(shell.fake->ops().empty());
}

}  // namespace
}  // namespace qv::program
