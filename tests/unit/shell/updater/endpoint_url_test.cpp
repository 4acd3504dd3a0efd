/*
 * Checks how an update endpoint URL template is filled in for one release target and version. Each
 * template case parses a templated URL, fills it, and compares the resulting href. The file also
 * checks the percent-encoding applied to version text and the order of the platform keys built
 * from a target. Every test uses the fixed linux_x86_64 target.
 */
#include <gtest/gtest.h>

#include "shell/updater/endpoint_url.h"
#include "shell/updater/release_keys.h"

namespace qv::shell::updater {
namespace {

const ReleaseTarget linux_x86_64{"linux", "x86_64", "app"};

// Dereferences the parse result without checking it, so every version text passed here must be
// valid SemVer.
SemVer version(std::string_view text) { return *SemVer::parse(text); }

struct TemplateCase {
    const char* endpoint;
    const char* current;
    const char* expected;
};

class EndpointTemplate : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(EndpointTemplate, FillsEveryPlaceholder) {
    const auto& c = GetParam();
    auto endpoint = Url::parse(c.endpoint);
    ASSERT_TRUE(endpoint) << endpoint.error();
    // The fill works on the already parsed Url, so it must replace both the literal braces left in
    // a query and the percent-encoded ones in a path.
    auto url = fill_endpoint_template(*endpoint, version(c.current), linux_x86_64);
    ASSERT_TRUE(url) << url.error();
    EXPECT_EQ(url->href(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Placeholders, EndpointTemplate,
    ::testing::Values(
        // The configured form: placeholders in the query, where the braces stay.
        TemplateCase{"https://svc.example/api/public/desktop/latest?target={{target}}&arch={{arch}}&current={{current_version}}",
                     "0.1.0", "https://svc.example/api/public/desktop/latest?target=linux&arch=x86_64&current=0.1.0"},
        // In a path the parser has percent-encoded the braces.
        TemplateCase{"https://svc.example/u/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}", "0.1.0",
                     "https://svc.example/u/linux/x86_64/app/0.1.0"},
        // Build metadata: "+" must not reach the service as a space.
        TemplateCase{"https://svc.example/latest?current={{current_version}}", "1.0.0-rc.1+build.5",
                     "https://svc.example/latest?current=1.0.0-rc.1%2Bbuild.5"},
        TemplateCase{"https://svc.example/{{current_version}}/x?v={{current_version}}", "2.0.0+b",
                     "https://svc.example/2.0.0%2Bb/x?v=2.0.0%2Bb"},
        // Repeated placeholders are all replaced; other text is left alone.
        TemplateCase{"https://svc.example/{{target}}?a={{target}}&b={{arch}}{{arch}}&c={{other}}", "0.1.0",
                     "https://svc.example/linux?a=linux&b=x86_64x86_64&c={{other}}"}));

TEST(PercentEncodeVersion, EncodesControlsPlusDeleteAndNonAscii) {
    EXPECT_EQ(percent_encode_version("1.0.0"), "1.0.0");
    EXPECT_EQ(percent_encode_version("1.0.0+a"), "1.0.0%2Ba");
    // Built as a std::string so the embedded bytes are kept. The space passes through unchanged,
    // while each control byte and DEL becomes an uppercase %XX.
    EXPECT_EQ(percent_encode_version(std::string("a\x01\x1f\x7f b")), "a%01%1F%7F b");
    // Each byte of a multi-byte sequence is encoded on its own.
    EXPECT_EQ(percent_encode_version("\xc3\xa9"), "%C3%A9");
}

TEST(ReleasePlatformKeys, MostSpecificFirst) {
    // Keys run from target-arch-bundle down to target-arch, so a lookup tries the most specific
    // key first.
    EXPECT_EQ(release_platform_keys(linux_x86_64), (std::vector<std::string>{"linux-x86_64-app", "linux-x86_64"}));
    // Expects the running build's own target to be linux with bundle type app.
    EXPECT_EQ(this_release_target().target, "linux");
    EXPECT_EQ(this_release_target().bundle_type, "app");
}

}  // namespace
}  // namespace qv::shell::updater
