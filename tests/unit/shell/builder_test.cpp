// Building and running the shell: plugin start order, a refusing plugin, the
// setup hook's single run on the main thread, and the end of the loop.

#include <gtest/gtest.h>

#include <thread>

#include "shell_fixture.h"

namespace qv::shell {
namespace {

using testing::context_granting;
using testing::RecordingPlugin;
using testing::TestShell;

// Makes one RecordingPlugin per name, all logging to the shared log. Only the plugin whose name
// equals refusing fails its start with no socket; with the default empty name, none does.
std::vector<std::unique_ptr<Plugin>> plugins_named(const std::vector<std::string>& names, std::vector<std::string>& log,
                                                   const std::string& refusing = {}) {
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (const auto& name : names)
        plugins.push_back(std::make_unique<RecordingPlugin>(name, log, name == refusing ? "no socket" : ""));
    return plugins;
}

TEST(Builder, StartsPluginsOneByOneInRegistrationOrder) {
    std::vector<std::string> log;
    TestShell shell(context_granting({}), nullptr, nullptr,
                    plugins_named({"single-instance", "deep-link", "opener", "notification", "process"}, log));
    // Each start is logged before the next one begins, in registration order.
    EXPECT_EQ(log, (std::vector<std::string>{"start single-instance", "start deep-link", "start opener",
                                             "start notification", "start process"}));
    // find_plugin finds registered names and returns null for any other.
    EXPECT_NE(shell.handle().find_plugin("opener"), nullptr);
    EXPECT_EQ(shell.handle().find_plugin("updater"), nullptr);
}

TEST(Builder, ARefusingPluginFailsTheBuildAndLaterOnesNeverStart) {
    std::vector<std::string> log;
    Builder builder(std::make_unique<fake::FakeBackend>());
    for (auto& plugin : plugins_named({"single-instance", "deep-link", "opener"}, log, "deep-link"))
        builder.plugin(std::move(plugin));
    // The build stops at deep-link's refusal, opener is never started, and the error wraps the
    // plugin's own message with its name.
    auto built = builder.build(context_granting({}));
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "failed to initialize plugin `deep-link`: no socket");
    EXPECT_EQ(log, (std::vector<std::string>{"start single-instance", "start deep-link"}));
}

// Notes whether the backend's toolkit was up when the plugin started, and
// when the shell let go of it (the backend is still there then).
class ToolkitWitness : public Plugin {
public:
    // Keeps references to the backend and the log, so both must outlive the witness. It reports
    // its name as single-instance, which the expected build errors quote.
    ToolkitWitness(const fake::FakeBackend& backend, std::vector<std::string>& log, std::string refusal = {})
        : backend_(backend), log_(log), refusal_(std::move(refusal)) {}
    ~ToolkitWitness() override { note("end"); }
    std::string_view name() const override { return "single-instance"; }
    Result<void> start(const ShellHandle&) override {
        note("start");
        // A non-empty refusal fails the start with that text, which the builder wraps into its
        // error.
        if (!refusal_.empty()) return fail(refusal_);
        return {};
    }

private:
    void note(const std::string& when) {
        log_.push_back(when + (backend_.toolkit_started() ? ": toolkit up" : ": toolkit down"));
    }
    const fake::FakeBackend& backend_;
    std::vector<std::string>& log_;
    std::string refusal_;
};

// A second launch ends inside the first plugin's start; the toolkit (and the
// display it needs) comes only after every plugin has started.
TEST(Builder, TheToolkitStartsOnlyAfterEveryPlugin) {
    // Empty refusal, toolkit_error and build_error mean no refusal, a working toolkit and a
    // successful build; log is what the witness must record.
    struct Case {
        const char* name;
        std::string refusal;        // the plugin ends the launch
        std::string toolkit_error;  // no display
        std::string build_error;    // empty: built
        std::vector<std::string> log;
    };
    const Case cases[] = {
        {"a launch that goes on", "", "", "", {"start: toolkit down", "end: toolkit up"}},
        {"a launch that ends in a plugin", "handed over", "",
         "failed to initialize plugin `single-instance`: handed over", {"start: toolkit down", "end: toolkit down"}},
        {"no display", "", "cannot open a display", "cannot open a display",
         {"start: toolkit down", "end: toolkit down"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> log;
        {
            // The braces end the builder and any built shell before log is checked, so the
            // witness's end note is already recorded.
            auto backend = std::make_unique<fake::FakeBackend>();
            if (!c.toolkit_error.empty()) backend->fail_toolkit(c.toolkit_error);
            auto witness = std::make_unique<ToolkitWitness>(*backend, log, c.refusal);
            Builder builder(std::move(backend));
            builder.plugin(std::move(witness));
            // In every case the start sees the toolkit down. It is up at the end only when the
            // build succeeded, and a toolkit failure becomes the build error word for word.
            auto built = builder.build(context_granting({}));
            if (c.build_error.empty()) {
                EXPECT_TRUE(built) << built.error();
            } else {
                ASSERT_FALSE(built);
                EXPECT_EQ(built.error(), c.build_error);
            }
        }
        EXPECT_EQ(log, c.log);
    }
}

// One Builder yields one built shell; a second build fails.
TEST(Builder, BuildsOnce) {
    Builder builder(std::make_unique<fake::FakeBackend>());
    auto first = builder.build(context_granting({}));
    ASSERT_TRUE(first);
    auto second = builder.build(context_granting({}));
    ASSERT_FALSE(second);
}

TEST(Builder, PageScriptsAreTheGlobalApiThenThePluginsInOrder) {
    std::vector<std::string> log;
    AppContext context = context_granting({});
    context.global_api_scripts.scripts = {"core-api", "deep-link-api"};
    context.config.global_page_api = true;
    TestShell shell(std::move(context), nullptr, nullptr, plugins_named({"opener", "notification"}, log));
    // Global API scripts come first in their configured order, then one entry per plugin in
    // registration order, here equal to the plugin names.
    EXPECT_EQ(shell.handle().core()->page_scripts(),
              (std::vector<std::string_view>{"core-api", "deep-link-api", "opener", "notification"}));
}

TEST(Builder, WithoutTheGlobalPageApiOnlyPluginScriptsAreAdded) {
    std::vector<std::string> log;
    AppContext context = context_granting({});
    context.global_api_scripts.scripts = {"core-api"};
    context.config.global_page_api = false;
    TestShell shell(std::move(context), nullptr, nullptr, plugins_named({"opener"}, log));
    // With global_page_api off, the configured core-api script is left out and only plugin scripts
    // remain.
    EXPECT_EQ(shell.handle().core()->page_scripts(), (std::vector<std::string_view>{"opener"}));
}

TEST(Builder, StartPluginOnTheRunningShellReportsARefusalInItsOwnWords) {
    std::vector<std::string> log;
    TestShell shell(context_granting({}));
    // A plugin that refuses on a running shell is not registered, so a later attempt under the
    // same name can start and then be found.
    auto started = shell.handle().start_plugin(std::make_unique<RecordingPlugin>("updater", log, "endpoint is not https"));
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "failed to initialize plugin `updater`: endpoint is not https");
    EXPECT_EQ(shell.handle().find_plugin("updater"), nullptr);

    ASSERT_TRUE(shell.handle().start_plugin(std::make_unique<RecordingPlugin>("updater", log)));
    EXPECT_NE(shell.handle().find_plugin("updater"), nullptr);
}

// windows_then starts at 99, so a reading of 0 proves the hook ran and counted the windows.
struct HookSighting {
    int calls = 0;
    bool on_main_thread = false;
    std::thread::id thread;
    std::size_t windows_then = 99;
};

TEST(App, RunsTheSetupHookOnceOnTheMainThreadBeforeAnyWindow) {
    HookSighting seen;
    fake::FakeBackend* fake = nullptr;
    // The hook reads fake through the captured reference; fake is assigned before run, the first
    // point at which the hook can run.
    TestShell shell(context_granting({}), nullptr, [&](ShellHandle handle) -> Result<void> {
        ++seen.calls;
        seen.on_main_thread = handle.on_main_thread();
        seen.thread = std::this_thread::get_id();
        seen.windows_then = fake->windows().size();
        return WindowBuilder(handle, "main", EmbeddedPage{"index.html"}).build().has_value() ? Result<void>()
                                                                                         : fail("no window");
    });
    fake = shell.fake;
    EXPECT_EQ(seen.calls, 0) << "the hook waits for the loop";
    shell.app->run();
    shell.app->run();  // a second start of the loop does not run it again
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.on_main_thread);
    EXPECT_EQ(seen.thread, std::this_thread::get_id());
    // No window existed when the hook ran, and the one it built is the only one afterwards.
    EXPECT_EQ(seen.windows_then, 0u);
    EXPECT_EQ(fake->windows().size(), 1u);
}

TEST(App, AHeldSetupHookRunsOnTheLoopOnceEveryHoldIsReleased) {
    HookSighting seen;
    TestShell shell(context_granting({}), nullptr, [&](ShellHandle handle) -> Result<void> {
        ++seen.calls;
        seen.on_main_thread = handle.on_main_thread();
        return {};
    });
    // Two holds: the hook waits until both are released, and each release may come from another
    // thread.
    auto first = shell.app->hold_setup();
    auto second = shell.app->hold_setup();
    shell.fake->while_running([&](fake::FakeBackend& fake) {
        fake.pump();
        EXPECT_EQ(seen.calls, 0) << "held: the loop runs without the hook";
        std::thread([&] {
            first();
            first();  // a second release of one hold counts once
        }).join();
        fake.pump();
        EXPECT_EQ(seen.calls, 0) << "one hold is left";
        std::thread(second).join();
        // A release does not run the hook on the releasing thread; it runs when the loop is
        // pumped, on the main thread, within the five seconds allowed.
        EXPECT_TRUE(fake.pump_until([&] { return seen.calls > 0; }, std::chrono::seconds(5)));
    });
    shell.app->run();
    EXPECT_EQ(seen.calls, 1);
    EXPECT_TRUE(seen.on_main_thread);
}

TEST(App, AHoldReleasedBeforeTheLoopStartsLetsTheHookRunWithTheLoop) {
    int calls = 0;
    TestShell shell(context_granting({}), nullptr, [&](ShellHandle) -> Result<void> {
        ++calls;
        return {};
    });
    // The only hold is released on another thread before run, yet the hook still waits for run.
    std::thread(shell.app->hold_setup()).join();
    EXPECT_EQ(calls, 0) << "the hook waits for the loop";
    shell.app->run();
    EXPECT_EQ(calls, 1);
}

TEST(App, PluginsHearOfTheEndOfTheLoopInRegistrationOrder) {
    std::vector<std::string> log;
    TestShell shell(context_granting({}), nullptr, nullptr, plugins_named({"deep-link", "opener"}, log));
    shell.fake->while_running([&](fake::FakeBackend&) { log.push_back("loop"); });
    shell.app->run();
    // Exit notices come after the loop and in registration order, not reverse order.
    EXPECT_EQ(log, (std::vector<std::string>{"start deep-link", "start opener", "loop", "exit deep-link", "exit opener"}));
}

TEST(AppDeathTest, ASetupHookErrorEndsTheProcessWithItsReport) {
    // The threadsafe style re-executes the test binary for the child process, as gtest advises
    // when threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The anchored pattern requires the whole report to be this single line.
    EXPECT_DEATH(
        {
            TestShell shell(context_granting({}), nullptr,
                            [](ShellHandle) -> Result<void> { return fail("updater endpoint must use https"); });
            shell.app->run();
        },
        "^Failed to setup app: error encountered during setup hook: updater endpoint must use https\n$");
}

TEST(App, DroppingTheAppLetsGoOfPoliciesThatHoldHandles) {
    // A weak pointer does not keep Core alive, so expired shows that nothing else still owns it
    // once the shell is gone.
    std::weak_ptr<Core> weak;
    {
        TestShell shell(context_granting({}), nullptr, [](ShellHandle handle) -> Result<void> {
            // A policy and a listener that hold the handle, as the program's do.
            handle.listen("deep-link://new-url", [handle](std::string_view) { (void)handle.get_window("main"); });
            auto built = WindowBuilder(handle, "main", EmbeddedPage{"index.html"})
                             .on_navigation([handle](const Url&) { return handle.on_main_thread(); })
                             .build();
            return built ? Result<void>() : fail(built.error());
        });
        shell.app->run();
        weak = shell.handle().core();
    }
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace qv::shell
