/*
 * Tests how the updater plugin reads its settings and how it starts inside a shell. A
 * parameterised table passes JSON settings to read_updater_config. For a rejected case it checks
 * that the error contains a given text. UpdaterPluginStart builds an App on the fake in-memory
 * backend, with the settings stored under "updater", and starts the plugin through the app's
 * handle. It then uses the suite's loopback HTTPS service to show two things. A built updater
 * fills in the current version, and it trusts the service only when the network config names the
 * extra CA file. A final test derives install targets from executable paths.
 */
#include <gtest/gtest.h>

#include "shell/fake/fake_backend.h"
#include "shell/platform/install_target.h"
#include "shell/updater/updater_config.h"
#include "update_service_fixture.h"

namespace qv::shell::updater {
namespace {

using nlohmann::json;

// One valid key shared by every case that needs a pubkey; its contents are never inspected by
// these tests.
const std::string pubkey = "dW50cnVzdGVkIGNvbW1lbnQ=";

struct ConfigCase {
    const char* name;
    json settings;
    // The expected error is matched as a substring, so a case may give the full message or only a
    // fragment of it.
    const char* error;  // nullptr: accepted
};

class UpdaterSettings : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(UpdaterSettings, AreReadWhenThePluginStarts) {
    const auto& c = GetParam();
    auto config = read_updater_config(c.settings);
    if (!c.error) {
        ASSERT_TRUE(config) << config.error();
        return;
    }
    ASSERT_FALSE(config);
    EXPECT_NE(config.error().find(c.error), std::string::npos) << config.error();
}

INSTANTIATE_TEST_SUITE_P(
    Settings, UpdaterSettings,
    ::testing::Values(
        ConfigCase{"configured", {{"endpoints", {"https://svc.example/latest?current={{current_version}}"}}, {"pubkey", pubkey}}, nullptr},
        ConfigCase{"no_endpoints", {{"pubkey", pubkey}}, nullptr},
        ConfigCase{"plain_http", {{"endpoints", {"https://a.example/x", "http://svc.example/latest"}}, {"pubkey", pubkey}},
                   "The configured updater endpoint must use a secure protocol like `https`."},
        ConfigCase{"other_scheme", {{"endpoints", {"ftp://svc.example/latest"}}, {"pubkey", pubkey}}, "secure protocol"},
        ConfigCase{"not_a_url", {{"endpoints", {"latest"}}, {"pubkey", pubkey}}, "endpoint"},
        ConfigCase{"endpoints_not_a_list", {{"endpoints", "https://svc.example/latest"}, {"pubkey", pubkey}}, "endpoints"},
        ConfigCase{"no_pubkey", {{"endpoints", {"https://svc.example/latest"}}}, "pubkey"},
        ConfigCase{"not_an_object", json::array(), "object"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The plugin as setup starts it, on a shell with the in-memory backend.
class UpdaterPluginStart : public testing::UpdateService {
protected:
    // Each call replaces app_ and plugin_, so a test can start a second time with other settings.
    Result<void> start(json settings, std::string extra_ca_file = {}) {
        AppContext context;
        context.config.plugins["updater"] = std::move(settings);
        context.package.product_name = "Quorvanta";
        context.package.version = *SemVer::parse("0.1.0");
        context.config.network.extra_ca_file = std::move(extra_ca_file);
        auto built = Builder(std::make_unique<fake::FakeBackend>()).build(std::move(context));
        if (!built) return std::move(built).take_error();
        app_ = std::make_unique<App>(std::move(*built));
        auto plugin = make_updater_plugin();
        // The raw pointer is kept before ownership moves into start_plugin; the check test
        // confirms that the app hands back this same object.
        plugin_ = plugin.get();
        return app_->handle().start_plugin(std::move(plugin));
    }

    std::unique_ptr<App> app_;
    UpdaterPlugin* plugin_ = nullptr;
};

TEST_F(UpdaterPluginStart, RefusesAnInsecureEndpointWithTheShellsMessage) {
    auto started = start({{"endpoints", {"http://svc.example/latest"}}, {"pubkey", pubkey}});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(),
              "failed to initialize plugin `updater`: The configured updater endpoint must use a secure protocol like `https`.");
}

TEST_F(UpdaterPluginStart, ChecksWithTheConfiguredEndpointAndTrustsTheExtraCa) {
    // A 204 answer means no update is offered, so check succeeds with a null result.
    service_->set_routes({{"/latest", {{"status", 204}}}});
    const json settings = {{"endpoints", {at("/latest?current={{current_version}}")}}, {"pubkey", pubkey}};
    ASSERT_TRUE(start(settings, ca_->ca_pem.string()));
    ASSERT_EQ(app_->handle().plugin<UpdaterPlugin>("updater"), plugin_);
    auto updater = plugin_->build_updater();
    ASSERT_TRUE(updater) << updater.error();
    auto result = (*updater)->check();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, nullptr);
    // The {{current_version}} placeholder is filled from the package version 0.1.0 set in start.
    EXPECT_EQ(asked(), (std::vector<std::string>{"/latest?current=0.1.0"}));

    // Without the extra CA the test service is not trusted.
    ASSERT_TRUE(start(settings));
    auto untrusting = plugin_->build_updater();
    ASSERT_TRUE(untrusting) << untrusting.error();
    // The service's certificate chains only to the run's test CA, so the HTTPS request and with it
    // check fail.
    EXPECT_FALSE((*untrusting)->check());
}

TEST_F(UpdaterPluginStart, WithoutAnEndpointTheBuildFails) {
    // An empty endpoint list still lets the plugin start; the failure only appears when an updater
    // is built.
    ASSERT_TRUE(start({{"endpoints", json::array()}, {"pubkey", pubkey}}));
    EXPECT_FALSE(plugin_->build_updater());
}

TEST(InstallTarget, IsTheFolderOfTheExecutableOrItsBundle) {
    // A plain install's target is the folder that holds the executable; inside a macOS bundle it
    // is the .app folder above Contents/MacOS.
    EXPECT_EQ(*platform::install_target_for("/opt/Quorvanta/quorvanta"), "/opt/Quorvanta");
    EXPECT_EQ(*platform::install_target_for("/Applications/Quorvanta.app/Contents/MacOS/quorvanta"),
              "/Applications/Quorvanta.app");
    auto inside = platform::install_location_for("/Applications/Quorvanta.app/Contents/MacOS/quorvanta");
    ASSERT_TRUE(inside) << inside.error();
    // The executable is given relative to the target, so target / executable is the full path.
    EXPECT_EQ(inside->executable, "Contents/MacOS/quorvanta");
    auto running = platform::running_install_location();
    ASSERT_TRUE(running) << running.error();
    // Resolves from the running test binary itself, so its own name and file must come back.
    EXPECT_EQ(running->executable, "qv_tests_updater");
    EXPECT_TRUE(std::filesystem::exists(running->target / running->executable));
}

}  // namespace
}  // namespace qv::shell::updater
