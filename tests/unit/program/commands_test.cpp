// The page commands through the router, with their argument errors and
// results; the command table against the permission manifest.

#include <gtest/gtest.h>

#include <future>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "program_fixture.h"
#include "base/glob/glob.h"
#include "config/permissions.h"
#include "shell/acl/grant_table.h"
#include "src/commands.h"
#include "src/service_origin.h"
#include "src/app_windows.h"

namespace qv::program {
namespace {

using shell::fake::WindowOp;
using testing::ProgramShell;
using testing::StandInServices;
using testing::service;
using testing::url;
using namespace std::string_literals;

// One call's outcome. routed: route_command took the name. answered: one reply callback ran and
// filled value or error.
struct Answer {
    bool routed = false;
    bool answered = false;
    std::optional<nlohmann::json> value;
    std::optional<std::string> error;
};

// Fixture holding a shell, a StandInServices and the Services built from it; every call is made
// with both label arguments set to main.
class Commands : public ::testing::Test {
protected:
    // Routes the call and runs the event loop until it is answered.
    Answer call(std::string command, nlohmann::json args = nlohmann::json::object(), shell::PayloadKind payload = shell::PayloadKind::json) {
        // Pumps only for a routed call: an unrouted call gets no reply, so waiting on it would
        // never end.
        auto answer = start_call(std::move(command), std::move(args), payload);
        if (answer->routed) {
            // pump_until returns false if the loop stopped before the answer came.
            EXPECT_TRUE(shell_.fake->pump_until([&] { return answer->answered; }));
        }
        return *answer;
    }

    // Routes the call; its answer comes when the event loop runs.
    std::shared_ptr<Answer> start_call(std::string command, nlohmann::json args = nlohmann::json::object(),
                                       shell::PayloadKind payload = shell::PayloadKind::json) {
        // Shared with both callbacks, so the answer lives on after this returns, until the reply
        // arrives.
        auto answer = std::make_shared<Answer>();
        // Resolve and reject callbacks: each marks the answer as answered and keeps its value or
        // error.
        shell::CommandCall::Reply reply{
            [answer](nlohmann::json value) {
                answer->answered = true;
                answer->value = std::move(value);
            },
            [answer](std::string error) {
                answer->answered = true;
                answer->error = std::move(error);
            }};
        shell::CommandCall command_call(std::move(command), std::move(args), payload, "main", "main", shell_.handle(),
                                        std::move(reply));
        // routed records whether the router took the name; if it did, the reply comes later from
        // the event loop.
        answer->routed = route_command(command_call, services_);
        return answer;
    }

    // ASSERT in a void helper ends only this helper, not the test that called it.
    void open_main_window() {
        ASSERT_TRUE(create_app_window(shell_.handle(), "main", url(service("/workorders")), std::nullopt));
    }

    // Notifications the shell's notification plugin has shown so far.
    std::vector<shell::plugins::Notification> notifications() const { return shell_.notifications->shown(); }

    ProgramShell shell_;
    StandInServices stand_in_;
    // Built after stand_in_, because members are initialised in declaration order and this reads
    // from stand_in_.
    Services services_ = stand_in_.services();
};

// Holds the stand-in health check until released (at the latest when it goes).
class HeldCheck {
public:
    // Puts a shared future of release_ into hold_check before any call starts.
    explicit HeldCheck(StandInServices& services) { services.hold_check = release_.get_future().share(); }
    // Releases on destruction, so a held check cannot outlast the test.
    ~HeldCheck() { release(); }
    void release() {
        // A promise's value can be set only once, since a second set_value throws; the flag turns
        // a repeated release into nothing.
        if (!released_) release_.set_value();
        released_ = true;
    }

private:
    std::promise<void> release_;
    bool released_ = false;
};

void expect_error(const Answer& answer, const std::string& error) {
    EXPECT_TRUE(answer.routed);
    EXPECT_TRUE(answer.answered);
    EXPECT_FALSE(answer.value);
    // A resolved answer prints as <resolved> in the failure message instead of failing on an empty
    // optional.
    EXPECT_EQ(answer.error.value_or("<resolved>"), error);
}

void expect_value(const Answer& answer, const nlohmann::json& value) {
    EXPECT_TRUE(answer.routed);
    EXPECT_TRUE(answer.answered);
    // The stream is evaluated only when the check fails, that is when error holds a value, so the
    // dereference never reads an empty optional.
    EXPECT_FALSE(answer.error) << *answer.error;
    // A rejected answer prints as <rejected> instead of failing on an empty optional.
    EXPECT_EQ(answer.value.value_or("<rejected>"), value);
}

// Returns text repeated n times; n = 0 gives an empty string.
std::string repeat(std::string_view text, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += text;
    return out;
}

// --- routing -------------------------------------------------------------------------------

TEST_F(Commands, AnotherNameIsNeitherRoutedNorAnswered) {
    // A name is all of its bytes, compared as they are.
    for (const std::string& name : {"desktop_restart"s, "desktop_info\0x"s, "desktop_info\0"s, "Desktop_info"s,
                                    "desktop_info "s, "desktop-info"s, ""s}) {
        // The s suffix keeps embedded NULs, so desktop_info with a trailing NUL is a different
        // name that the router rejects.
        const Answer answer = call(name);
        EXPECT_FALSE(answer.routed) << name;
        EXPECT_FALSE(answer.answered) << name;
    }
}

TEST_F(Commands, EveryNameOfTheTableIsRoutedAndAnswered) {
    // Every name is called with an empty object, so answering with either a value or an error
    // passes.
    open_main_window();
    for (const PageCommand& command : page_commands()) {
        const Answer answer = call(std::string(command.name));
        EXPECT_TRUE(answer.routed) << command.name;
        EXPECT_TRUE(answer.answered) << command.name;
    }
}

// The router's table and the permission manifest are written apart: a name in
// one only is a command no page may call, or a grant nothing answers.
TEST(CommandTable, NamesTheCommandsThePermissionManifestEntriesAndCapabilitiesGrant) {
    std::set<std::string> table;
    for (const PageCommand& command : page_commands()) {
        // emplace returns false in second for a name already in the set.
        EXPECT_TRUE(table.emplace(command.name).second) << "named twice: " << command.name;
    }

    std::set<std::string> allowed_by_entries;
    std::set<std::string> denied_by_entries;
    // Collects allow and deny lists over every permission entry; each union must equal the table
    // exactly.
    for (const auto& [identifier, entry] : config::app_acl_manifest().permissions) {
        allowed_by_entries.insert(entry.allow_commands.begin(), entry.allow_commands.end());
        denied_by_entries.insert(entry.deny_commands.begin(), entry.deny_commands.end());
    }
    EXPECT_EQ(allowed_by_entries, table);
    EXPECT_EQ(denied_by_entries, table);

    // The capabilities, resolved: every application command (not a plugin's)
    // that some page may call.
    auto grants = config::grant_table("https://quorvanta.example");
    ASSERT_TRUE(grants) << grants.error();
    std::set<std::string> granted;
    for (const auto& [name, ways] : grants->allowed) {
        if (!name.starts_with("plugin:")) granted.insert(name);
    }
    // Every table name is granted somewhere, and nothing granted is missing from the table.
    EXPECT_EQ(granted, table);
}

TEST(CommandRouting, TheShellAnswersAGrantedNameWithoutHandlerAsNotFound) {
    // A bare context with one grant for local content in a window matching main, under a name the
    // router has no entry for.
    shell::AppContext context;
    shell::acl::CommandGrant grant;
    grant.content_origin = shell::acl::LocalContent{};
    grant.window_globs.push_back(Glob::compile("main").value());
    context.grants.allowed["desktop_unknown"].push_back(grant);
    // The router of the program, installed as app_main installs it.
    ProgramShell shell(std::move(context), nullptr, [](shell::CommandCall& c) { return handle_invoke(c); });
    // An embedded index.html page, which the local-content grant covers.
    ASSERT_TRUE(shell::WindowBuilder(shell.handle(), "main", shell::EmbeddedPage{"index.html"}).build());
    // The call comes from the embedded page's qv-app URL, so the grant lets it through and the
    // shell itself answers.
    const auto reply = shell.fake->page_call("main", "qv-app://localhost/index.html", "desktop_unknown");
    // With the call granted but not routed, the shell rejects it with the not-found message.
    EXPECT_EQ(reply.error.value_or("<resolved>"), "Command desktop_unknown not found");
}

// --- desktop_info ------------------------------------------------------------------------------

TEST_F(Commands, InfoAnswersOriginPlatformAndVersionInThatOrder) {
    // The extra key is ignored.
    const Answer answer = call("desktop_info", {{"ignored", true}});
    ASSERT_TRUE(answer.value);
    // Compared as dumped text, so key order, spacing and the exact values all count.
    EXPECT_EQ(answer.value->dump(),
              R"({"origin":")" + testing::base_url().origin() + R"(","platform":"linux","version":"0.1.0"})");
}

// --- desktop_notify ----------------------------------------------------------------------------

struct NotifyCase {
    // name also names the instantiated test case.
    std::string name;
    nlohmann::json args;
    std::optional<std::string> error;  // none: shown
    std::string title;                 // as shown
    std::string body;
};

// Lets gtest print a case by its name instead of by its bytes.
void PrintTo(const NotifyCase& c, std::ostream* os) { *os << c.name; }

// Runs each NotifyCase on the Commands fixture.
class Notify : public Commands, public ::testing::WithParamInterface<NotifyCase> {};

TEST_P(Notify, CutsTestsAndShows) {
    const NotifyCase& c = GetParam();
    const Answer answer = call("desktop_notify", c.args);
    if (c.error) {
        expect_error(answer, *c.error);
        // A rejected notify shows nothing.
        EXPECT_TRUE(notifications().empty());
        return;
    }
    // A shown notification resolves with null.
    expect_value(answer, nullptr);
    const auto shown = notifications();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, c.title);
    EXPECT_EQ(shown[0].body, c.body);
}

// Named byte sequences for the white-space rows; each is a single character.
const std::string nbsp = "\xC2\xA0";
const std::string ideographic_space = "\xE3\x80\x80";
const std::string zero_width_space = "\xE2\x80\x8B";

// Cuts count characters, not bytes: 121 multi-byte characters keep 120 and 1000 keep 400. A title
// that is white space only after the cut rejects with empty_title, so 120 spaces followed by text
// is cut to spaces and rejected. A zero-width space and NULs are not white space. A null body
// shows as empty.
INSTANTIATE_TEST_SUITE_P(
    Table, Notify,
    ::testing::Values(
        NotifyCase{"Plain", {{"title", "Olá"}, {"body", "Mundo"}}, std::nullopt, "Olá", "Mundo"},
        NotifyCase{"TitleCutTo120Characters", {{"title", repeat("ã", 121)}}, std::nullopt, repeat("ã", 120), ""},
        NotifyCase{"BodyCutTo400Characters",
                   {{"title", "t"}, {"body", repeat("€", 1000)}},
                   std::nullopt,
                   "t",
                   repeat("€", 400)},
        NotifyCase{"SpacesOnly", {{"title", "   "}}, "empty_title", "", ""},
        NotifyCase{"EmptyTitle", {{"title", ""}}, "empty_title", "", ""},
        NotifyCase{"NoBreakSpacesOnly", {{"title", repeat(nbsp, 3)}}, "empty_title", "", ""},
        NotifyCase{"IdeographicSpacesOnly", {{"title", repeat(ideographic_space, 2)}}, "empty_title", "", ""},
        NotifyCase{"ZeroWidthSpaceIsNotWhiteSpace", {{"title", zero_width_space}}, std::nullopt, zero_width_space, ""},
        NotifyCase{"OnlyTheCutTitleIsTested", {{"title", repeat(" ", 120) + "visible"}}, "empty_title", "", ""},
        // A NUL is a character like any other: not white space, counted once
        // in the cut, and carried on with the text after it.
        NotifyCase{"TitleThatStartsWithNul", {{"title", "\0hidden"s}, {"body", "a\0b"s}},
                   std::nullopt, "\0hidden"s, "a\0b"s},
        NotifyCase{"NulsCountOnceInTheCut", {{"title", repeat(std::string(1, '\0'), 121)}}, std::nullopt,
                   repeat(std::string(1, '\0'), 120), ""},
        NotifyCase{"SpacesAroundAreKept", {{"title", "  word  "}}, std::nullopt, "  word  ", ""},
        NotifyCase{"BodyNull", {{"title", "t"}, {"body", nullptr}}, std::nullopt, "t", ""},
        NotifyCase{"MissingTitle",
                   {{"body", "b"}},
                   "invalid args `title` for command `desktop_notify`: command desktop_notify missing required key "
                   "title",
                   "",
                   ""}),
    [](const auto& test_case) { return test_case.param.name; });

TEST_F(Commands, NotifyRejectsABodyOfAnotherTypeAsAnArgumentError) {
    const Answer answer = call("desktop_notify", {{"title", "t"}, {"body", 5}});
    ASSERT_TRUE(answer.error);
    // Only the start of the message is fixed; rfind at 0 checks the prefix.
    EXPECT_EQ(answer.error->rfind("invalid args `body` for command `desktop_notify`: ", 0), 0u) << *answer.error;
    EXPECT_TRUE(notifications().empty());
}

TEST_F(Commands, NotifyRejectsABytesPayload) {
    // With a bytes payload no key can be read, so the error names title, the first key.
    const Answer answer = call("desktop_notify", nlohmann::json::binary({1, 2, 3}), shell::PayloadKind::bytes);
    expect_error(answer, "invalid args `title` for command `desktop_notify`: command desktop_notify expected a "
                         "value for key title but the IPC call used a bytes payload");
}

TEST_F(Commands, NotifyAnswersNullEvenWhenDeliveryFails) {
    // Delivery fails from here on, but the page is not told.
    shell_.notifications->fail_with("no notification service");
    expect_value(call("desktop_notify", {{"title", "t"}}), nullptr);
}

// --- desktop_set_badge -------------------------------------------------------------------------

TEST_F(Commands, BadgeShowsUpTo999AndRemovesForZeroOrBelow) {
    open_main_window();
    // badge_counts records what reached the window: 12 shows, 0 and -3 clear it (nullopt), 5000 is
    // capped at 999, and 999 and 1 pass as they are.
    for (const std::int64_t count : {std::int64_t{12}, std::int64_t{0}, std::int64_t{-3}, std::int64_t{5000},
                                     std::int64_t{999}, std::int64_t{1}}) {
        expect_value(call("desktop_set_badge", {{"count", count}}), nullptr);
    }
    EXPECT_EQ(shell_.fake->badge_counts(),
              (std::vector<std::optional<std::int64_t>>{12, std::nullopt, std::nullopt, 999, 999, 1}));
}

TEST_F(Commands, BadgeRejectsFractionsStringsAndOutOfRangeCounts) {
    open_main_window();
    // A fraction, a string, and the largest unsigned 64-bit value, which does not fit a signed
    // 64-bit count.
    for (const nlohmann::json& count : {nlohmann::json(1.5), nlohmann::json("3"),
                                        nlohmann::json(18446744073709551615ull)}) {
        const Answer answer = call("desktop_set_badge", {{"count", count}});
        ASSERT_TRUE(answer.error) << count;
        EXPECT_EQ(answer.error->rfind("invalid args `count` for command `desktop_set_badge`: ", 0), 0u)
            << *answer.error;
    }
    // An array holds no count key, so the missing-key message is used.
    expect_error(call("desktop_set_badge", nlohmann::json::array()),
                 "invalid args `count` for command `desktop_set_badge`: command desktop_set_badge missing required "
                 "key count");
    // No rejected call reached the window.
    EXPECT_TRUE(shell_.fake->badge_counts().empty());
}

TEST_F(Commands, BadgeWithoutAMainWindowAnswersNullAndChangesNothing) {
    // No main window is open: the call still resolves with null and nothing is recorded.
    expect_value(call("desktop_set_badge", {{"count", 4}}), nullptr);
    EXPECT_TRUE(shell_.fake->badge_counts().empty());
}

TEST_F(Commands, BadgeRejectsWithTheWindowOperationsError) {
    open_main_window();
    // When the badge op fails, the call rejects with exactly that op's message.
    shell_.fake->fail_op(WindowOp::Kind::badge, "no launcher entry");
    expect_error(call("desktop_set_badge", {{"count", 4}}), "no launcher entry");
}

// --- desktop_open_external ---------------------------------------------------------------------

struct OpenCase {
    // opened: the text the opener must receive.
    std::string url;
    std::optional<std::string> error;  // none: opened
    std::string opened;
};

TEST_F(Commands, OpenExternalParsesChecksTheSchemeAndHandsOnTheSerialisation) {
    // Parse failures reject with the URL parser's message. Parsed URLs outside http, https, mailto
    // and tel reject with scheme_not_allowed. Accepted URLs go on serialised: the space becomes
    // %20, and the upper-case scheme and host are lowered.
    const OpenCase cases[] = {
        {"HTTPS://EXAMPLE.COM", std::nullopt, "https://example.com/"},
        {"mailto:someone@example.com", std::nullopt, "mailto:someone@example.com"},
        {"tel:+351210000000", std::nullopt, "tel:+351210000000"},
        {"http://example.com/a b", std::nullopt, "http://example.com/a%20b"},
        {"example.com/path", "relative URL without a base", ""},
        {"https://exa mple.com", "invalid domain character", ""},
        {"http://example.com:99999", "invalid port number", ""},
        {"https://", "empty host", ""},
        {"ftp://example.com/file", "scheme_not_allowed", ""},
        {"file:///etc/passwd", "scheme_not_allowed", ""},
        {"quorvanta://login", "scheme_not_allowed", ""},
        {"javascript:alert(1)", "scheme_not_allowed", ""},
    };
    for (const auto& c : cases) {
        const std::size_t before = shell_.opener->opened().size();
        const Answer answer = call("desktop_open_external", {{"url", c.url}});
        if (c.error) {
            expect_error(answer, *c.error);
            // A rejected URL never reaches the opener.
            EXPECT_EQ(shell_.opener->opened().size(), before) << c.url;
        } else {
            expect_value(answer, nullptr);
            ASSERT_EQ(shell_.opener->opened().size(), before + 1) << c.url;
            EXPECT_EQ(shell_.opener->opened().back(), (shell::fake::OpenCall{c.opened, std::nullopt}));
        }
    }
}

TEST_F(Commands, EveryOpenExternalCallIsHandedOverAndAnsweredEvenWhileOthersRun) {
    // Answers are held, so every hand-over stays in progress.
    shell_.opener->hold_answers();
    std::vector<std::shared_ptr<Answer>> answers;
    for (int i = 0; i < 3; ++i) {
        answers.push_back(start_call("desktop_open_external", {{"url", "mailto:call-" + std::to_string(i) + "@example.com"}}));
    }
    // All three reached the opener at once: page calls do not wait for one another as navigations
    // do.
    EXPECT_EQ(shell_.opener->opened().size(), 3u);
    // Answers every held open until none is left.
    while (shell_.opener->answer_oldest()) {
    }
    for (const auto& answer : answers) {
        // Each call resolves with null once its own open is answered.
        ASSERT_TRUE(shell_.fake->pump_until([&] { return answer->answered; }));
        expect_value(*answer, nullptr);
    }
}

TEST_F(Commands, OpenExternalRejectsWithTheOpenersError) {
    // Every open fails with this message, and the call passes it on as its error.
    shell_.opener->fail_with("xdg-open exited with status 3");
    expect_error(call("desktop_open_external", {{"url", "https://example.com/"}}), "xdg-open exited with status 3");
}

TEST_F(Commands, OpenExternalWithoutUrlIsAnArgumentError) {
    // url is the required key; an href key does not stand in for it.
    expect_error(call("desktop_open_external", {{"href", "https://example.com/"}}),
                 "invalid args `url` for command `desktop_open_external`: command desktop_open_external missing "
                 "required key url");
}

// --- desktop_reload_remote ---------------------------------------------------------------------

TEST_F(Commands, ReloadRemoteWhileUnhealthyAnswersFalseAndLeavesTheWindow) {
    open_main_window();
    // An unhealthy check answers false after one check of the base URL and leaves the window
    // alone.
    stand_in_.healthy = false;
    expect_value(call("desktop_reload_remote"), false);
    EXPECT_EQ(stand_in_.health_checks, (std::vector<std::string>{testing::base_url().href()}));
    EXPECT_TRUE(shell_.fake->ops().empty());
}

TEST_F(Commands, ReloadRemoteWhenHealthySendsTheMainWindowToTheStartPage) {
    open_main_window();
    // A healthy check answers true and brings main forward: four ops, navigate to the start page
    // first and focus last.
    expect_value(call("desktop_reload_remote", {{"ignored", 1}}), true);
    const auto ops = shell_.fake->ops();
    ASSERT_EQ(ops.size(), 4u);
    // The navigate op names the window main and the start page URL.
    EXPECT_EQ(ops[0], (WindowOp{WindowOp::Kind::navigate, "main", service("/workorders"), std::nullopt}));
    EXPECT_EQ(ops[3].kind, WindowOp::Kind::focus);
}

TEST_F(Commands, ReloadRemoteChecksOffTheLoopAndACallMeanwhileSharesTheAnswer) {
    open_main_window();
    // The health check now waits until held.release().
    HeldCheck held(stand_in_);
    const auto first = start_call("desktop_reload_remote");
    const auto second = start_call("desktop_reload_remote");
    // Both routed while the check still runs: the loop did not wait for it.
    EXPECT_TRUE(first->routed && second->routed);
    // One pump while the check is held answers neither call, so the check runs off the loop.
    shell_.fake->pump();
    EXPECT_FALSE(first->answered || second->answered);

    held.release();
    ASSERT_TRUE(shell_.fake->pump_until([&] { return first->answered && second->answered; }));
    EXPECT_EQ(first->value.value_or("<rejected>"), true);
    EXPECT_EQ(second->value.value_or("<rejected>"), true);
    // Two calls made only one check: the second shared the pending result of the first.
    EXPECT_EQ(stand_in_.health_checks.size(), 1u);
    EXPECT_EQ(shell_.fake->ops(), testing::brought_forward(service("/workorders")));

    // Once answered, the next call checks again.
    stand_in_.healthy = false;
    expect_value(call("desktop_reload_remote"), false);
    EXPECT_EQ(stand_in_.health_checks.size(), 2u);
}

TEST_F(Commands, ReloadRemoteLeavesTheMainWindowWhereALinkSentItDuringTheCheck) {
    open_main_window();
    HeldCheck held(stand_in_);
    const auto pending = start_call("desktop_reload_remote");
    // A link sends main to /workorders/7 while the check is still held.
    navigate_main_window(shell_.handle(), url(service("/workorders/7")));
    held.release();
    ASSERT_TRUE(shell_.fake->pump_until([&] { return pending->answered; }));
    EXPECT_EQ(pending->value.value_or("<rejected>"), true);
    // Only the link's navigation is recorded: the finished reload did not send main back to the
    // start page.
    EXPECT_EQ(shell_.fake->ops(), testing::brought_forward(service("/workorders/7")));
}

TEST_F(Commands, ReloadRemoteAnswersTrueEvenWithoutAMainWindow) {
    // With no main window the reload still answers true, and no op is recorded.
    expect_value(call("desktop_reload_remote"), true);
    EXPECT_TRUE(shell_.fake->ops().empty());
}

}  // namespace
}  // namespace qv::program
