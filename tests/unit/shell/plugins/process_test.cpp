// The process plugin's "exit": the event loop ends first (every plugin's
// end-of-run work runs), then the process ends with the status asked for.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "shell/plugins/plugins.h"
#include "shell/plugins/single_instance_socket.h"
#include "test_shell.h"

namespace qv::testing {
namespace {

constexpr const char* exit_bundle = "com.quorvanta.test.process-exit";

// Runs in a child process; other statuses than 3 tell which step went wrong.
void exit_through_the_plugin() {
    const std::string bundle = exit_bundle;
    const std::string socket = shell::single_instance::socket_path(bundle);
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(shell::plugins::make_single_instance_plugin([](auto&&...) {}));
    plugins.push_back(shell::plugins::make_process_plugin());
    shell::AppContext context;
    context.config.bundle_identifier = bundle;
    auto backend = std::make_unique<shell::fake::FakeBackend>();
    auto* fake = backend.get();
    shell::Builder builder(std::move(backend));
    for (auto& plugin : plugins) builder.plugin(std::move(plugin));
    auto app = builder.build(std::move(context));
    if (!app) std::_Exit(10);
    struct stat info{};
    if (::lstat(socket.c_str(), &info) != 0) std::_Exit(11);

    bool resolved = false;
    shell::CommandCall call("exit", {{"code", 3}}, shell::PayloadKind::json, "main", "main", app->handle(),
                            {[&](nlohmann::json) { resolved = true; }, [](std::string) {}});
    if (!app->handle().find_plugin("process")->invoke("exit", call) || !resolved) std::_Exit(12);
    fake->while_running([](shell::fake::FakeBackend& loop) {
        if (loop.quit_calls() != 1) std::_Exit(13);
    });
    app->run();  // ends the process from the plugin's end-of-run step
    std::_Exit(14);
}

TEST(ProcessPlugin, ExitEndsTheLoopThenTheProcessWithTheStatus) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit_through_the_plugin(), ::testing::ExitedWithCode(3), "");
    // The single-instance plugin's end-of-run step ran before the exit.
    struct stat info{};
    EXPECT_NE(::lstat(shell::single_instance::socket_path(exit_bundle).c_str(), &info), 0);
}

}  // namespace
}  // namespace qv::testing
