// The page bridge: the command check first, then the plugin or the router,
// and the texts a page receives on each road.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "shell/page_bridge.h"
#include "shell_fixture.h"

namespace qv::shell {
namespace {

using Json = nlohmann::json;
using namespace std::string_literals;
using testing::local_page;

// One road through the bridge: the window and frame URL a call comes from, the command name, and
// exactly one of the expected value or error. reaches_router says whether the app's router must be
// entered.
struct BridgeCase {
    const char* what;
    const char* window;
    std::string frame_url;
    std::string command;
    std::optional<Json> value;        // expected resolution
    std::optional<std::string> error; // expected rejection
    bool reaches_router = false;
};

class PageBridge : public ::testing::TestWithParam<BridgeCase> {
protected:
    // Handed to the opener plugin, which records into it.
    std::vector<std::string> log;
    int router_calls = 0;

    // Grants the listed names, including plugin:window|title for a plugin that is not registered.
    // The router resolves desktop_info, throws for desktop_throws and returns false for every
    // other command, which the bridge reports as "Command <name> not found".
    testing::TestShell make_shell() {
        std::vector<std::unique_ptr<Plugin>> plugins;
        plugins.push_back(std::make_unique<testing::RecordingPlugin>("opener", log));
        return testing::TestShell(
            testing::context_granting({"desktop_info", "desktop_unhandled", "desktop_throws", "plugin:opener|ping",
                                       "plugin:opener|unknown", "plugin:window|title", "plugin:opener"}),
            [this](CommandCall& call) {
                // Counted on every entry, so rows that the ACL refuses or that go to a plugin must
                // leave it at zero.
                ++router_calls;
                if (call.command() == "desktop_info") {
                    call.resolve(Json{{"version", "0.1.0"}});
                    return true;
                }
                if (call.command() == "desktop_throws") throw std::runtime_error("handler broke");
                return false;
            },
            nullptr, std::move(plugins));
    }
};

TEST_P(PageBridge, AnswersEachRoadWithItsText) {
    const BridgeCase& c = GetParam();
    auto shell = make_shell();
    // Every row sends the same arguments {"k":1}; the plugin row expects them echoed back under
    // "args".
    fake::PageReply reply = shell.fake->page_call(c.window, c.frame_url, c.command, Json{{"k", 1}});
    // Every road ends with an answer to the page, rejections included.
    ASSERT_TRUE(reply.answered);
    EXPECT_EQ(reply.value, c.value);
    EXPECT_EQ(reply.error, c.error);
    // The router is entered exactly once for granted app commands and never for refused ones or
    // plugin keys.
    EXPECT_EQ(router_calls, c.reaches_router ? 1 : 0);
}

// The ACL check comes first: another window, a remote page, an empty frame URL and names outside
// the grant table are all refused before routing. A granted plugin key without a bar reaches the
// plugin with an empty command name, hence the two spaces in "Command  not found". A granted key
// for a plugin that is not registered gives "plugin window not found".
INSTANTIATE_TEST_SUITE_P(
    Table, PageBridge,
    ::testing::Values(
        BridgeCase{"granted app command", "main", local_page, "desktop_info", Json{{"version", "0.1.0"}}, {}, true},
        BridgeCase{"window without grant", "win-1", local_page, "desktop_info", {},
                   "Command desktop_info not allowed by ACL", false},
        BridgeCase{"remote page without grant", "main", "https://quorvanta.example/workorders", "desktop_info", {},
                   "Command desktop_info not allowed by ACL", false},
        BridgeCase{"name not in the table", "main", local_page, "desktop_nope", {},
                   "Command desktop_nope not allowed by ACL", false},
        BridgeCase{"plugin name not in the table", "main", local_page, "plugin:updater|check", {},
                   "Command plugin:updater|check not allowed by ACL", false},
        BridgeCase{"frame URL that does not parse", "main", "", "desktop_info", {},
                   "Command desktop_info not allowed by ACL", false},
        BridgeCase{"granted but unhandled", "main", local_page, "desktop_unhandled", {},
                   "Command desktop_unhandled not found", true},
        BridgeCase{"handler that throws", "main", local_page, "desktop_throws", {}, "handler broke", true},
        BridgeCase{"plugin command", "main", local_page, "plugin:opener|ping",
                   Json{{"plugin", "opener"}, {"args", {{"k", 1}}}}, {}, false},
        BridgeCase{"plugin does not know the command", "main", local_page, "plugin:opener|unknown", {},
                   "Command unknown not found", false},
        BridgeCase{"plugin key without a command", "main", local_page, "plugin:opener", {}, "Command  not found",
                   false},
        BridgeCase{"plugin not registered", "main", local_page, "plugin:window|title", {},
                   "plugin window not found", false},
        // A name is all of its bytes: a NUL inside does not make it the
        // granted name before the NUL.
        BridgeCase{"granted name, a NUL and more", "main", local_page, "desktop_info\0x"s, {},
                   "Command desktop_info\0x not allowed by ACL"s, false},
        BridgeCase{"granted plugin name and a NUL", "main", local_page, "plugin:opener|ping\0"s, {},
                   "Command plugin:opener|ping\0 not allowed by ACL"s, false}),
    [](const ::testing::TestParamInfo<BridgeCase>& param) { return testing::case_name(param.param.what); });

// A plugin key splits after "plugin:" at the first bar only, so "plugin:a|b|c" gives family a and
// command b|c. A key without the prefix has no family and keeps its whole text as the command.
TEST(PageBridgeKeys, SplitsPluginKeysAtTheFirstBar) {
    auto key = split_command_key("plugin:window|title");
    EXPECT_EQ(key.family, std::optional<std::string_view>("window"));
    EXPECT_EQ(key.command, "title");
    auto app = split_command_key("desktop_info");
    EXPECT_FALSE(app.family);
    EXPECT_EQ(app.command, "desktop_info");
    auto odd = split_command_key("plugin:a|b|c");
    EXPECT_EQ(odd.family, std::optional<std::string_view>("a"));
    EXPECT_EQ(odd.command, "b|c");
}

// The router keeps a copy of the call and returns true at once; the answer comes later from a
// spawned worker, which answers twice.
TEST(PageBridgeReplies, AnAnswerFromAnotherThreadReachesThePageOnTheMainThreadOnce) {
    std::atomic<int> resolves = 0;
    std::thread::id reply_thread;
    testing::TestShell shell(testing::context_granting({"desktop_later"}), [&](CommandCall& call) {
        // The copy answers the same page as the original, so resolving it later still reaches the
        // page.
        CommandCall copy = call;  // answered later, from a worker
        call.handle().spawn([copy]() mutable {
            copy.resolve(Json(true));
            copy.resolve(Json(false));  // a second answer is dropped
        });
        return true;
    });
    bool answered = false;
    // Calls the bridge directly with its own reply callbacks, so the test can count answers and
    // see which thread delivers them.
    shell.fake->core().page_bridge().invoke(
        PageCall{"main", "main", local_page, "desktop_later", Json::object(), PayloadKind::json},
        CommandCall::Reply{[&](Json value) {
                               ++resolves;
                               answered = true;
                               reply_thread = std::this_thread::get_id();
                               EXPECT_EQ(value, Json(true));
                           },
                           [&](std::string error) { ADD_FAILURE() << error; }});
    // Runs the loop until the first answer arrives. The extra pump then runs anything the second
    // resolve may have queued, so a second delivery would be counted.
    ASSERT_TRUE(shell.fake->pump_until([&] { return answered; }));
    shell.fake->pump();
    EXPECT_EQ(resolves, 1);
    // Although resolve ran on the worker, the reply is delivered on the shell's main thread.
    EXPECT_EQ(reply_thread, shell.fake->main_thread());
}

// Even a bytes payload is not read as keyed arguments: string_arg fails, and its text names the
// key, the command and the payload kind.
TEST(PageBridgeReplies, BytesPayloadReachesTheRouterAsSuch) {
    bool saw_bytes = false;
    testing::TestShell shell(testing::context_granting({"desktop_notify"}), [&](CommandCall& call) {
        saw_bytes = call.payload() == PayloadKind::bytes;
        auto title = string_arg(call, "title");
        // The page receives string_arg's error text unchanged as the rejection.
        if (!title) call.reject(title.error());
        else call.resolve(nullptr);
        return true;
    });
    auto reply = shell.fake->page_call_bytes("main", local_page, "desktop_notify", {0x7b, 0x7d});
    EXPECT_TRUE(saw_bytes);
    EXPECT_EQ(reply.error, std::optional<std::string>("invalid args `title` for command `desktop_notify`: command "
                                                      "desktop_notify expected a value for key title but the IPC "
                                                      "call used a bytes payload"));
}

// A router may hold a handle, as a program's may: dropping the app lets go
// of it, or the core would keep itself alive through its own bridge.
TEST(PageBridgeRouter, DroppingTheAppLetsGoOfARouterThatHoldsAHandle) {
    // Watches the core without keeping it alive, so it can be checked after the shell's scope has
    // ended.
    std::weak_ptr<Core> weak;
    {
        // Shared storage captured by the router, so the router owns the handle that is stored into
        // it.
        auto held = std::make_shared<std::optional<ShellHandle>>();
        testing::TestShell shell(testing::context_granting({"desktop_info"}), [held](CommandCall& call) {
            *held = call.handle();
            call.resolve(nullptr);
            return true;
        });
        EXPECT_TRUE(shell.fake->page_call("main", local_page, "desktop_info", Json::object()).answered);
        ASSERT_TRUE(held->has_value());
        weak = shell.handle().core();
    }
    // Expires only if dropping the shell let go of the router, and with it the stored handle.
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace qv::shell
