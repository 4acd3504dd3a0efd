// The check and the download against a real HTTPS update service on
// loopback, trusted through a test CA made for the run.

#include <gtest/gtest.h>

#include <functional>

#include "update_service_fixture.h"

namespace qv::shell::updater {
namespace {

using namespace testing;
using nlohmann::json;

// A 204 answer is a success with no update (nullptr); the logged request then shows each
// placeholder filled from the test options and the updater's Accept and User-Agent headers.
TEST_F(UpdateService, FillsTheConfiguredTemplateAndSendsItsHeaders) {
    service_->set_routes({{"/api/public/desktop/latest", {{"status", 204}}}});
    auto result = check(options({"/api/public/desktop/latest?target={{target}}&arch={{arch}}&current={{current_version}}"}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, nullptr);
    const auto requests = service_->requests();
    ASSERT_FALSE(requests.empty());
    const json& last = requests.back();
    EXPECT_EQ(last["path"], "/api/public/desktop/latest?target=linux&arch=x86_64&current=0.1.0");
    EXPECT_EQ(last["headers"]["Accept"], "application/json");
    EXPECT_TRUE(last["headers"]["User-Agent"].get<std::string>().starts_with("quorvanta-updater/"));
}

// The '+' of the current version is percent-encoded as %2B when filled into a path segment, and
// bundle_type fills in as app.
TEST_F(UpdateService, FillsPlaceholdersInThePathAndEncodesPlus) {
    service_->set_routes({{"/v/1.0.0%2Bbuild.5/linux/x86_64/app", {{"status", 204}}}});
    auto result = check(options({"/v/{{current_version}}/{{target}}/{{arch}}/{{bundle_type}}"}, "1.0.0+build.5"));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(asked(), (std::vector<std::string>{"/v/1.0.0%2Bbuild.5/linux/x86_64/app"}));
}

TEST_F(UpdateService, NoContentStopsAtOnce) {
    service_->set_routes({{"/none", {{"status", 204}}}, {"/offer", route(offer("9.0.0"))}});
    auto result = check(options({"/none", "/offer"}));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(*result, nullptr);
    EXPECT_EQ(asked(), (std::vector<std::string>{"/none"}));
}

// One record case: the running version, the record body served at /latest, and what the check must
// give.
struct DecisionCase {
    const char* name;
    const char* current;
    const char* record;
    const char* offered;  // nullptr: no update
    const char* error;    // set: the check fails with this text in it
};

// Shares the service fixture and runs once for each DecisionCase below.
class UpdateDecision : public UpdateService, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(UpdateDecision, ComparesAndLooksUpThePlatform) {
    const auto& c = GetParam();
    std::string body = c.record;
    // Only the '@' is replaced and the slash kept, so "@/p" becomes the service origin followed by
    // /p; the inserted origin holds no "@/", so the loop ends.
    for (size_t at_pos; (at_pos = body.find("@/")) != std::string::npos;) body.replace(at_pos, 1, service_->origin());
    service_->set_routes({{"/latest", {{"status", 200}, {"body", body}}}});
    auto result = check(options({"/latest"}, c.current));
    // With an expected error only the failure text is checked, never the offered version.
    if (c.error) {
        ASSERT_FALSE(result);
        EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
        return;
    }
    ASSERT_TRUE(result) << result.error();
    if (!c.offered) {
        EXPECT_EQ(*result, nullptr);
        return;
    }
    ASSERT_NE(*result, nullptr);
    EXPECT_EQ((*result)->version(), c.offered);
}

// Each case is named after its name field. A leading v is dropped, even several of them and under
// the name key; build metadata wins over the same core version; a record with both version and
// name fails; a platform map needs linux-x86_64-app or, failing that, linux-x86_64, and its
// absence fails even for an older version; a record without a signature fails.
INSTANTIATE_TEST_SUITE_P(
    Records, UpdateDecision,
    ::testing::Values(
        DecisionCase{"same_version", "0.1.0", R"({"version":"0.1.0","url":"@/p","signature":"s"})", nullptr, nullptr},
        DecisionCase{"older_prerelease", "0.1.0", R"({"version":"0.1.0-beta","url":"@/p","signature":"s"})", nullptr, nullptr},
        DecisionCase{"newer_with_v", "0.1.0", R"({"version":"v1.0.0","url":"@/p","signature":"s"})", "1.0.0", nullptr},
        DecisionCase{"newer_with_several_v", "0.1.0", R"({"name":"vvv1.0.0","url":"@/p","signature":"s"})", "1.0.0", nullptr},
        DecisionCase{"same_with_build_metadata", "0.1.0", R"({"version":"0.1.0+b1","url":"@/p","signature":"s"})", "0.1.0+b1", nullptr},
        DecisionCase{"build_metadata_tie_break", "0.1.0+b1", R"({"version":"0.1.0+b2","url":"@/p","signature":"s"})", "0.1.0+b2", nullptr},
        DecisionCase{"version_and_name", "0.1.0", R"({"version":"1.0.0","name":"1.0.0","url":"@/p","signature":"s"})", nullptr, "`name`"},
        DecisionCase{"missing_platform_not_newer", "0.1.0",
                     R"({"version":"0.0.1","platforms":{"darwin-x86_64":{"url":"@/p","signature":"s"}}})", nullptr, "linux-x86_64-app"},
        DecisionCase{"missing_platform_newer", "0.1.0",
                     R"({"version":"2.0.0","platforms":{"windows-x86_64":{"url":"@/p","signature":"s"}}})", nullptr, "linux-x86_64"},
        DecisionCase{"platform_without_installer_kind", "0.1.0",
                     R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"@/p","signature":"s"}}})", "2.0.0", nullptr},
        DecisionCase{"no_signature", "0.1.0", R"({"version":"2.0.0","url":"@/p"})", nullptr, "signature"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// /missing has no route and /broken answers 500 with a newer 9.0.0 body; both are passed over, so
// a body sent with an error status is never taken as an offer.
TEST_F(UpdateService, SkipsAnEndpointThatAnswersAnError) {
    service_->set_routes({{"/broken", route(offer("9.0.0"), 500)}, {"/offer", route(offer("2.0.0"))}});
    auto result = check(options({"/missing", "/broken", "/offer"}));
    ASSERT_TRUE(result) << result.error();
    ASSERT_NE(*result, nullptr);
    EXPECT_EQ((*result)->version(), "2.0.0");
}

TEST_F(UpdateService, WithoutAValidRecordFailsWithWhatWentWrong) {
    service_->set_routes({{"/invalid", route(json{{"version", "one"}})}, {"/offer", route(offer("2.0.0"))}});

    // When every endpoint only answers error statuses, the failure carries the generic text.
    auto only_errors = check(options({"/missing", "/also-missing"}));
    ASSERT_FALSE(only_errors);
    EXPECT_EQ(only_errors.error(), "Could not fetch a valid release JSON from the remote");

    // A connection failure is remembered past a later error status...
    auto unreachable = check(options({"https://127.0.0.1:1/latest", "/missing"}));
    ASSERT_FALSE(unreachable);
    // Nothing listens on port 1, so the connection fails and its text names that address.
    EXPECT_NE(unreachable.error().find("127.0.0.1:1"), std::string::npos) << unreachable.error();

    // ...and so is an invalid record, until a valid one comes.
    auto invalid = check(options({"/invalid", "/missing"}));
    ASSERT_FALSE(invalid);
    EXPECT_NE(invalid.error().find("invalid"), std::string::npos) << invalid.error();
    // A valid record after a connection failure and an invalid record still yields an offer.
    auto recovered = check(options({"https://127.0.0.1:1/latest", "/invalid", "/offer"}));
    ASSERT_TRUE(recovered) << recovered.error();
    EXPECT_NE(*recovered, nullptr);
}

// Unlike an error status, a 200 body that is not JSON ends the check at once, and /offer is never
// tried.
TEST_F(UpdateService, ABodyThatIsNotJsonFailsAtOnce) {
    service_->set_routes({{"/text", {{"status", 200}, {"body", "<html>maintenance</html>"}}}, {"/offer", route(offer("2.0.0"))}});
    auto result = check(options({"/text", "/offer"}));
    ASSERT_FALSE(result);
    EXPECT_EQ(asked(), (std::vector<std::string>{"/text"}));
}

// The arch "bad host" is filled into the host of the inserted first endpoint, which then does not
// parse; the check fails before any request, even to /offer.
TEST_F(UpdateService, AnEndpointThatDoesNotParseAfterFillingFailsAtOnce) {
    service_->set_routes({{"/offer", route(offer("2.0.0"))}});
    auto o = options({"/offer"});
    o.config.endpoints.insert(o.config.endpoints.begin(), *Url::parse("https://{{arch}}.example/x"));
    o.release.arch = "bad host";
    auto result = check(std::move(o));
    EXPECT_FALSE(result);
    EXPECT_TRUE(asked().empty());
}

// The failure text must differ from the generic one, so a certificate failure is reported as
// itself.
TEST_F(UpdateService, VerifiesTheServerCertificate) {
    service_->set_routes({{"/offer", route(offer("2.0.0"))}});
    auto o = options({"/offer"});
    o.http.extra_ca_file.clear();  // the system's authorities do not know the test CA
    auto result = check(std::move(o));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error(), "Could not fetch a valid release JSON from the remote");
}

TEST_F(UpdateService, FollowsAtMostTenRedirects) {
    json routes = {{"/offer", route(offer("2.0.0"))}};
    // Builds a chain where /rN redirects to /r(N-1) and /r1 to /offer, so /r10 needs ten redirects
    // to reach the offer and /r11 needs eleven.
    for (int i = 1; i <= 11; ++i) {
        const std::string next = i == 1 ? "/offer" : "/r" + std::to_string(i - 1);
        routes["/r" + std::to_string(i)] = {{"status", 302}, {"headers", {{"Location", next}}}};
    }
    service_->set_routes(routes);
    auto ten = check(options({"/r10"}));
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_NE(*ten, nullptr);
    auto eleven = check(options({"/r11"}));
    EXPECT_FALSE(eleven);
}

// The record stays https only, also where a redirect leads: it brings the
// signature that binds the package.
TEST_F(UpdateService, FollowsNoRedirectOfTheRecordToPlainHttp) {
    service_->set_routes({{"/offer", route(offer("2.0.0"))},
                          {"/moved", {{"status", 302}, {"headers", {{"Location", service_->plain_origin() + "/offer"}}}}}});
    auto result = check(options({"/moved"}));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("only https"), std::string::npos) << result.error();
    // Only /moved was asked, so the plain-http target is refused before any request reaches it.
    EXPECT_EQ(asked(), std::vector<std::string>{"/moved"});
}

TEST_F(UpdateService, ASilentServerDoesNotHoldTheCheck) {
    service_->set_routes({{"/silent", {{"silent", true}}}, {"/offer", route(offer("2.0.0"))}});
    auto o = options({"/silent", "/offer"});
    // A silent route sends nothing; a one-second low-speed window ends that wait and the check
    // goes on to /offer.
    o.http.low_speed.duration = std::chrono::seconds(1);
    o.http.record_deadline = std::chrono::minutes(5);  // the low-speed limit is what ends the wait
    auto result = check(std::move(o));
    ASSERT_TRUE(result) << result.error();
    EXPECT_NE(*result, nullptr);
}

// make_updater fails without an endpoint and succeeds once one is added.
TEST(UpdaterBuild, NeedsAnEndpointAnInstallTargetTheProgramAndAProductName) {
    UpdaterOptions o;
    o.install_target = "/opt/Quorvanta";
    o.executable = "quorvanta";
    o.product_name = "Quorvanta";
    EXPECT_FALSE(make_updater(o));
    o.config.endpoints.push_back(*Url::parse("https://svc.example/latest"));
    EXPECT_TRUE(make_updater(o));
    // Each lambda takes one requirement away from a copy of the otherwise valid options, and each
    // copy must be refused.
    for (const auto& without : std::vector<std::function<void(UpdaterOptions&)>>{
             [](UpdaterOptions& u) { u.install_target.clear(); },
             [](UpdaterOptions& u) { u.executable.clear(); },
             [](UpdaterOptions& u) { u.product_name = " ?"; },
         }) {
        UpdaterOptions lacking = o;
        without(lacking);
        EXPECT_FALSE(make_updater(lacking));
    }
}

// The product's name, not a name written into the updater, names its folders
// and its User-Agent.
TEST(UpdateFolders, ComeFromTheProductName) {
    // The stem lowercases the product name and turns spaces into hyphens; the download and staging
    // prefixes and the User-Agent are all built on it.
    auto folders = UpdateFolders::for_product("Acme Viewer 2");
    ASSERT_TRUE(folders) << folders.error();
    EXPECT_EQ(folders->stem(), "acme-viewer-2");
    EXPECT_EQ(folders->download_prefix(), "acme-viewer-2-update-download-");
    // beside() puts a dot in front, so staging folders next to the install are hidden entries.
    EXPECT_EQ(UpdateFolders::beside(folders->staging_prefix()), ".acme-viewer-2-update-new-");
    EXPECT_EQ(updater_user_agent(*folders, *SemVer::parse("1.2.3")), "acme-viewer-2-updater/1.2.3");
}

}  // namespace
}  // namespace qv::shell::updater
