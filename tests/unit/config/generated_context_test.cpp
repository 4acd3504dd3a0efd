// The application context as the shell receives it.

#include <gtest/gtest.h>

#include <pthread.h>

#include "config/build_settings.h"
#include "config/embedded/embedded.h"
#include "config/generated_context.h"

namespace qv::config {
namespace {

struct GeneratedContext : ::testing::Test {
    static const shell::AppContext& context() {
        // The first call builds the context once, on the context thread, from the program's asset
        // table. Every later call in the process returns that same object, and C++ runs a
        // function-local static's initializer only once, even under concurrent calls.
        static const shell::AppContext made = context_on_thread(make_program_asset_table());
        return made;
    }
};

TEST_F(GeneratedContext, PluginsHoldExactlyTheDeepLinkAndUpdaterSettings) {
    const auto& plugins = context().config.plugins;
    ASSERT_TRUE(plugins.is_object());
    // The size pins the set at two, so a third plugin fails here. The loop below also names each
    // plugin that must stay absent.
    EXPECT_EQ(plugins.size(), 2u);
    EXPECT_TRUE(plugins.contains("deep-link"));
    EXPECT_TRUE(plugins.contains("updater"));
    // Streaming the name into each expectation makes a failure say which plugin was present.
    for (const char* other : {"single-instance", "opener", "notification", "process"})
        EXPECT_FALSE(plugins.contains(other)) << other;
}

TEST_F(GeneratedContext, DeepLinkSettingsListTheOneScheme) {
    // The whole object is compared, so an extra key, an extra platform or a second scheme also
    // fails.
    EXPECT_EQ(context().config.plugins["deep-link"], nlohmann::json::parse(R"({"desktop":{"schemes":["quorvanta"]}})"));
}

TEST_F(GeneratedContext, UpdaterSettingsHoldOneEndpointOnTheServiceOriginWithItsPlaceholders) {
    const auto& updater = context().config.plugins["updater"];
    // Two keys: the endpoints list and the public key. Anything else in the updater settings fails
    // here.
    EXPECT_EQ(updater.size(), 2u);
    ASSERT_TRUE(updater["endpoints"].is_array());
    ASSERT_EQ(updater["endpoints"].size(), 1u);
    std::string endpoint = updater["endpoints"][0].get<std::string>();
    // The placeholders in braces are stored verbatim; only the origin part comes from the linked
    // settings.
    EXPECT_EQ(endpoint, std::string(settings::service_origin) +
                            "/api/public/desktop/latest?target={{target}}&arch={{arch}}&current={{current_version}}");
    // Checked separately, so an origin that is not HTTPS fails even when the concatenation above
    // matches.
    EXPECT_TRUE(endpoint.starts_with("https://"));
    EXPECT_EQ(updater["pubkey"], std::string(settings::updater_pubkey));
}

// The shell learns the service origin and the extra CA from the record, not
// from the settings it happens to be linked with.
TEST_F(GeneratedContext, NetworkSettingsCarryTheOriginAndTheVariantsExtraCa) {
    const shell::NetworkSettings& network = context().config.network;
    EXPECT_EQ(network.service_origin, settings::service_origin);
    EXPECT_EQ(network.default_service_origin, settings::default_service_origin);
    // Parsed once, here; the build checked that it reads back unchanged.
    ASSERT_TRUE(network.service_base_url);
    EXPECT_EQ(network.service_base_url->href(), std::string(settings::service_origin) + "/");
    EXPECT_EQ(network.extra_ca_file, settings::extra_ca_file);
    EXPECT_FALSE(network.extra_ca_file.empty()) << "the tests link the test variant, which has a CA";
}

TEST_F(GeneratedContext, TheBuiltInPublicKeyIsAMinisignKeyInBase64) {
    // 152 base64 characters: "untrusted comment" line, then the key line.
    EXPECT_EQ(context().config.plugins["updater"]["pubkey"].get<std::string>().size(), 152u);
}

TEST_F(GeneratedContext, ConfigValues) {
    const shell::AppConfig& config = context().config;
    EXPECT_EQ(config.product_name, "Quorvanta");
    EXPECT_EQ(config.version, "0.1.0");
    EXPECT_EQ(config.bundle_identifier, settings::bundle_identifier);
    EXPECT_EQ(config.enabled_capabilities, (std::vector<std::string>{"local", "remote-app"}));
    EXPECT_TRUE(config.global_page_api);
    EXPECT_EQ(config.offline_pages_dir, "../offline");
    // Vector equality is ordered, so reordering the icon list fails just as changing a name does.
    EXPECT_EQ(config.icon_files, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.icns",
                                                           "icons/icon.ico"}));
    const shell::Packaging& p = config.packaging;
    EXPECT_EQ(p.macos_minimum_version, "10.13");
    EXPECT_EQ(p.dmg_window_width, 660u);
    EXPECT_EQ(p.dmg_window_height, 400u);
    EXPECT_EQ(std::pair(p.dmg_app_x, p.dmg_app_y), std::pair(180, 170));
    EXPECT_EQ(std::pair(p.dmg_applications_x, p.dmg_applications_y), std::pair(480, 170));
    EXPECT_EQ(p.ios_minimum_version, "14.0");
    EXPECT_EQ(p.android_min_sdk, 24u);
    EXPECT_EQ(p.rpm_release, "1");
}

TEST_F(GeneratedContext, PackageIdentityMatchesTheConfig) {
    const shell::PackageIdentity& package = context().package;
    EXPECT_EQ(package.product_name, context().config.product_name);
    // to_string must reproduce the config's text exactly: 0.1.0, parsed into major 0, minor 1 and
    // patch 0, reads back as 0.1.0.
    EXPECT_EQ(package.version.to_string(), context().config.version);
    EXPECT_EQ(package.version.major, 0u);
    EXPECT_EQ(package.version.minor, 1u);
    EXPECT_EQ(package.version.patch, 0u);
    EXPECT_TRUE(package.version.pre.empty());
    EXPECT_TRUE(package.version.build.empty());
    EXPECT_EQ(package.authors, "");
    EXPECT_EQ(package.description, "Quorvanta desktop shell");
    EXPECT_EQ(package.package_name, "quorvanta-desktop");
}

TEST_F(GeneratedContext, VersionPrecedenceAgainstReleases) {
    const SemVer& running = context().package.version;
    // As these expectations fix it, this SemVer type sorts a pre-release below its release and a
    // build suffix above it.
    EXPECT_GT(SemVer::parse("0.1.1").value(), running);
    EXPECT_LT(SemVer::parse("0.1.0-beta").value(), running);
    EXPECT_EQ(SemVer::parse("0.1.0").value(), running);
    EXPECT_GT(SemVer::parse("0.1.0+build.7").value(), running);
}

TEST_F(GeneratedContext, CarriesTheOtherPartsComplete) {
    const shell::AppContext& c = context();
    // Asserted rather than expected, since the next line dereferences assets.
    ASSERT_NE(c.assets, nullptr);
    EXPECT_TRUE(c.assets->get("/index.html").has_value());
    EXPECT_EQ(c.default_window_icon.width, 32u);
    EXPECT_EQ(c.default_window_icon.height, 32u);
    // Four bytes per RGBA pixel: 32 * 32 * 4 = 4096 bytes.
    EXPECT_EQ(c.default_window_icon.rgba.size(), 32u * 32u * 4u);
    // These counts are pinned, so adding or removing a manifest, a grant or a global script
    // changes the expectation.
    EXPECT_EQ(c.manifests.size(), 16u);
    EXPECT_EQ(c.grants.allowed.size(), 97u);
    EXPECT_EQ(c.global_api_scripts.scripts.size(), 6u);
}

TEST(ContextThread, NamesItsOwnThreadNotTheCaller) {
    // The body runs on the context thread; a test cannot hook into it, so it
    // checks what the thread is made with.
    EXPECT_LE(std::string_view(context_thread_name).size(), 15u);
    EXPECT_EQ(context_thread_stack_size, 8u * 1024u * 1024u);
    pthread_t self = pthread_self();
    char before[16] = {};
    pthread_getname_np(self, before, sizeof before);
    (void)context_on_thread(nullptr);
    char after[16] = {};
    pthread_getname_np(self, after, sizeof after);
    EXPECT_STREQ(before, after) << "the caller's own thread keeps its name";
}

TEST(ContextThreadDeathTest, AThreadThatCannotBeCreatedEndsTheProcessWithTheOsError) {
    // The threadsafe style re-executes the test binary for the child, so the death happens in a
    // process that starts with a single thread. The pattern anchors stderr to exactly one line,
    // carrying the OS message and its number.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No system can map a stack of this size.
    EXPECT_DEATH((void)context_on_thread(nullptr, std::size_t(1) << 62),
                 "^unable to create thread with 8MiB stack: [^\n]+ \\(os error [0-9]+\\)\n$");
}

}  // namespace
}  // namespace qv::config
