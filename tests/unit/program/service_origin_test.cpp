// The service origin and the deep-link targets.

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>

#include "program_fixture.h"
#include "config/network_settings.h"
#include "src/service_origin.h"

namespace qv::program {
namespace {

using testing::url;

TEST(ServiceOrigin, TheSettingIsParsedAndItsDefaultTakesOverSilentlyWhenItDoesNotParse) {
    ::testing::internal::CaptureStderr();
    const Url parsed = config::parse_service_origin("https://service.example", "https://fallback.example");
    EXPECT_EQ(parsed.href(), "https://service.example/");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    const Url fallback = config::parse_service_origin("https://exa mple.com", "https://fallback.example");
    EXPECT_EQ(fallback.href(), "https://fallback.example/");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(ServiceOriginDeathTest, NeitherTheSettingNorItsDefaultParsingEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT((void)config::parse_service_origin("not a url", "https://[::"), ::testing::KilledBySignal(SIGABRT),
                "default url: invalid IPv6 address\n$");
}

TEST(ServiceOrigin, RemoteBaseUrlIsTheContextsOriginWithRootPath) {
    testing::ProgramShell shell;
    const Url& base = remote_base_url(shell.handle());
    EXPECT_EQ(base.scheme(), "https");
    EXPECT_EQ(base.path(), "/");
    EXPECT_EQ(base.href(), shell.handle().context().config.network.service_origin + "/");
}

// Targets are paths on the service origin; none for links of other schemes.
struct TargetCase {
    std::string link;
    std::optional<std::string> target;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.link; }

class DeepLinkTarget : public ::testing::TestWithParam<TargetCase> {};

TEST_P(DeepLinkTarget, MapsTheLinkByTheTable) {
    const auto& c = GetParam();
    const std::optional<Url> target = deep_link_target(testing::base_url(), url(c.link));
    if (!c.target) {
        EXPECT_FALSE(target) << target->href();
        return;
    }
    ASSERT_TRUE(target);
    EXPECT_EQ(target->href(), testing::base_url().origin() + *c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinkTarget,
    ::testing::Values(
        TargetCase{"quorvanta://auth/callback?a=1&b=2", "/auth/callback?a=1&b=2"},
        TargetCase{"quorvanta://auth/callback/", "/auth/callback"},
        TargetCase{"quorvanta://auth//callback", "/auth/callback"},
        TargetCase{"quorvanta://auth/Callback", "/"},
        TargetCase{"quorvanta://auth/callback/x", "/"},
        TargetCase{"quorvanta://workorder/12345", "/workorders/12345"},
        TargetCase{"quorvanta://workorder//12345//", "/workorders/12345"},
        TargetCase{"quorvanta://workorder/", "/"},
        TargetCase{"quorvanta://workorder", "/"},
        TargetCase{"quorvanta://workorder/1/notes", "/"},
        TargetCase{"quorvanta://workorder/a%2Fb", "/workorders/a%2Fb"},
        TargetCase{"quorvanta://login/anything?next=x#top", "/login?next=x#top"},
        TargetCase{"QUORVANTA://login", "/login"},
        TargetCase{"quorvanta://LOGIN", "/"},
        TargetCase{"quorvanta://user:secret@workorder:8080/7", "/workorders/7"},
        TargetCase{"quorvanta:login", "/"},
        TargetCase{"quorvanta:///x", "/"},
        TargetCase{"quorvanta://other/x", "/"},
        TargetCase{"quorvanta://login#x", "/login#x"},
        TargetCase{"quorvanta://login", "/login"},
        TargetCase{"quorvanta://workorder/a\\b", "/workorders/a/b"},
        TargetCase{"quorvanta://workorder/7?", "/workorders/7?"},
        TargetCase{"quorvanta://workorder/7#", "/workorders/7#"},
        TargetCase{"quorvanta://l%6Fgin", "/"},
        TargetCase{"https://localhost:47443/workorders/1", std::nullopt},
        TargetCase{"mailto:someone@example.com", std::nullopt},
        TargetCase{"quorvantax://login", std::nullopt}));

}  // namespace
}  // namespace qv::program
