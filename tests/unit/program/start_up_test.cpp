// Start-up: the shell assembled with the program's plugins, router and hook,
// built from the context made on its thread.

#include <gtest/gtest.h>

#include "shell/fake/fake_backend.h"
#include "shell/plugin.h"
#include "src/app_main.h"

namespace qv::program {
namespace {

class RefusingPlugin : public shell::Plugin {
public:
    std::string_view name() const override { return "single-instance"; }
    Result<void> start(const shell::ShellHandle&) override { return fail("Address already in use (os error 98)"); }
};

TEST(StartUp, RegistersTheFivePluginsInTheirOrder) {
    std::vector<std::string_view> names;
    for (const auto& plugin : program_plugins()) names.push_back(plugin->name());
    EXPECT_EQ(names, (std::vector<std::string_view>{"single-instance", "deep-link", "opener", "notification", "process"}));
}

TEST(StartUp, TheBuiltShellRoutesGrantedPageCommandsToTheProgram) {
    auto backend = std::make_unique<shell::fake::FakeBackend>();
    shell::fake::FakeBackend* fake = backend.get();
    shell::App app = build_shell(assemble_shell(std::move(backend), {}));

    // The offline page in the main window may ask for the desktop info ...
    auto info = fake->page_call("main", "qv-app://localhost/index.html", "desktop_info");
    ASSERT_TRUE(info.value) << info.error.value_or("");
    EXPECT_EQ((*info.value)["version"], "0.1.0");
    // ... while a foreign page is refused before the program sees the call.
    auto refused = fake->page_call("main", "https://elsewhere.example/", "desktop_info");
    EXPECT_EQ(refused.error, std::optional<std::string>("Command desktop_info not allowed by ACL"));
    // The shell's general commands that the offline page's grant allows are
    // answered too: no such facility runs.
    auto general = fake->page_call("main", "qv-app://localhost/index.html", "plugin:window|title");
    EXPECT_EQ(general.error, std::optional<std::string>("plugin window not found"));
}

TEST(StartUpDeathTest, AShellThatCannotBeBuiltEndsTheProcessWithTheError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::vector<std::unique_ptr<shell::Plugin>> plugins;
            plugins.push_back(std::make_unique<RefusingPlugin>());
            (void)build_shell(assemble_shell(std::make_unique<shell::fake::FakeBackend>(), std::move(plugins)));
        },
        "^error while running Quorvanta desktop: failed to initialize plugin `single-instance`: "
        "Address already in use \\(os error 98\\)\n$");
}

}  // namespace
}  // namespace qv::program
