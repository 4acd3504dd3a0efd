// The whole road of an offered update: check, download, signature check made
// against minisign's own signatures, install.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <ostream>

#include "shell/fake/fake_backend.h"
#include "update_service_fixture.h"

namespace qv::shell::updater {
namespace {

using namespace testing;
using nlohmann::json;

// The install folder each test starts from: one file holding the old program.
const std::map<std::string, std::string> installed_app{{"quorvanta", "old program"}};
// What the released package unpacks to, as read_tree lists it; share is a folder, hence "dir".
const std::map<std::string, std::string> released_app{{"quorvanta", "new program"}, {"share", "dir"}, {"share/notes", "2.0.0"}};

class UpdateInstall : public UpdateService {
protected:
    // Runs once for the suite, after the base suite has made dir_: two key pairs, a 2.0.0 staging
    // folder whose program has mode 0755, and one tar.gz of it that every test serves.
    static void SetUpTestSuite() {
        UpdateService::SetUpTestSuite();
        key_ = new SigningKey(make_signing_key(dir_->path(), "release"));
        other_key_ = new SigningKey(make_signing_key(dir_->path(), "other"));
        write_tree(dir_->path() / "staging/Quorvanta-2.0.0", {{"quorvanta", "new program"}, {"share/notes", "2.0.0"}});
        fs::permissions(dir_->path() / "staging/Quorvanta-2.0.0/quorvanta", static_cast<fs::perms>(0755));
        package_ = dir_->path() / "Quorvanta-2.0.0.tar.gz";
        pack_folder(dir_->path() / "staging", "Quorvanta-2.0.0", package_);
    }
    // Tears down in reverse order: the keys go before the base suite.
    static void TearDownTestSuite() {
        delete other_key_;
        delete key_;
        UpdateService::TearDownTestSuite();
    }

    // Each test starts with an empty tmp folder and the old install, the state that nothing_left
    // and nothing_written compare against.
    void SetUp() override {
        UpdateService::SetUp();
        fs::create_directories(work_.path() / "tmp");
        write_tree(work_.path() / "apps/Quorvanta", installed_app);
    }

    // Offers 2.0.0 for both platform keys; only the "-app" one is the real package.
    void offer_package(const std::string& signature) {
        // The plain linux-x86_64 entry carries a bogus signature and a URL with no route, so only
        // choosing the -app entry lets an install succeed.
        service_->set_routes({
            {"/latest", route(json{{"version", "v2.0.0"},
                                   {"notes", "Fixes"},
                                   {"pub_date", "2026-12-01T10:00:00Z"},
                                   {"platforms",
                                    {{"linux-x86_64", {{"url", at("/plain.tar.gz")}, {"signature", "not this one"}}},
                                     {"linux-x86_64-app", {{"url", at("/app.tar.gz")}, {"signature", signature}}}}}})},
            {"/app.tar.gz", {{"status", 200}, {"body_file", package_.string()}}},
        });
    }

    // The progress callback adds each chunk's length to received_ and keeps the last announced
    // total; the completion callback counts its calls.
    Result<void> check_and_install(const std::function<void(UpdaterOptions&)>& adjust = {}) {
        UpdaterOptions o = options({"/latest"});
        o.config.pubkey = key_->pubkey_setting();
        if (adjust) adjust(o);
        auto offered = check(std::move(o));
        // A check that fails passes its error on; a check offering nothing becomes a failure of
        // its own, so no test takes it for a finished install.
        if (!offered) return std::move(offered).take_error();
        if (!*offered) return fail("no update offered");
        EXPECT_EQ((*offered)->version(), "2.0.0");
        return (*offered)->download_and_install(
            [this](std::size_t length, std::optional<std::uint64_t> total) {
                received_ += length;
                announced_ = total;
            },
            [this] { ++completed_; });
    }

    std::map<std::string, std::string> installed() const { return read_tree(work_.path() / "apps/Quorvanta"); }
    // Nothing but the application in its folder's parent, nothing in the
    // temporary folder.
    bool nothing_left() const {
        // The install folder must be the only entry in its parent; any staging or backup folder
        // left beside it makes the count exceed 1.
        return fs::is_empty(work_.path() / "tmp") &&
               std::distance(fs::directory_iterator(work_.path() / "apps"), fs::directory_iterator()) == 1;
    }
    // Also requires that the install still holds exactly the old program.
    bool nothing_written() const { return nothing_left() && installed() == installed_app; }

    static inline SigningKey* key_ = nullptr;
    static inline SigningKey* other_key_ = nullptr;
    static inline fs::path package_;
    // Fresh for each test; the plain-http test resets them by hand between its cases.
    std::size_t received_ = 0;
    std::optional<std::uint64_t> announced_;
    int completed_ = 0;
};

class SignedPackage : public UpdateInstall, public ::testing::WithParamInterface<SignatureKind> {};

// Runs once for each signature kind; the bytes received and the announced total must both equal
// the package size, completion must run once, and the last request must be the package with an
// octet-stream Accept.
TEST_P(SignedPackage, InstallsInPlaceOfTheRunningFolder) {
    offer_package(key_->sign(package_, GetParam()));
    auto result = check_and_install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(installed(), released_app);
    EXPECT_TRUE(nothing_left());

    const auto size = fs::file_size(package_);
    EXPECT_EQ(received_, size);
    EXPECT_EQ(announced_, size);
    EXPECT_EQ(completed_, 1);
    const json download = service_->requests().back();
    EXPECT_EQ(download["path"], "/app.tar.gz");
    EXPECT_EQ(download["headers"]["Accept"], "application/octet-stream");
}

INSTANTIATE_TEST_SUITE_P(Algorithms, SignedPackage, ::testing::Values(SignatureKind::prehashed, SignatureKind::legacy),
                         [](const auto& param_info) {
                             // Names the cases after the signature algorithm tags: ED for
                             // prehashed, Ed for legacy.
                             return std::string(param_info.param == SignatureKind::prehashed ? "ED" : "Ed");
                         });

// completed_ is 1 because the download finishes before the signature is rejected, and nothing is
// installed.
TEST_F(UpdateInstall, RejectsASignatureOfAnotherKeyBeforeWritingAnything) {
    offer_package(other_key_->sign(package_));
    auto result = check_and_install();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("another key"), std::string::npos) << result.error();
    EXPECT_EQ(completed_, 1);
    EXPECT_TRUE(nothing_written());
}

// Flipping the lowest bit of the last byte keeps the length but breaks the signature; the routes
// are read back and only the package's body_file is pointed at the tampered copy.
TEST_F(UpdateInstall, RejectsATamperedPackage) {
    const std::string signature = key_->sign(package_);
    std::string bytes = read_text(package_);
    bytes.back() ^= 1;
    write_text(work_.path() / "tampered.tar.gz", bytes);
    offer_package(signature);
    auto routes = json::parse(read_text(dir_->path() / "routes.json"));
    routes["/app.tar.gz"]["body_file"] = (work_.path() / "tampered.tar.gz").string();
    service_->set_routes(routes);
    ASSERT_FALSE(check_and_install());
    EXPECT_TRUE(nothing_written());
}

// With the package route erased the service answers 404; no bytes arrive and completion never
// runs.
TEST_F(UpdateInstall, ADownloadErrorStatusFailsWithItsReason) {
    offer_package(key_->sign(package_));
    auto routes = json::parse(read_text(dir_->path() / "routes.json"));
    routes.erase("/app.tar.gz");
    service_->set_routes(routes);
    auto result = check_and_install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Download request failed with status: 404 Not Found");
    EXPECT_EQ(completed_, 0);
    EXPECT_EQ(received_, 0u);
    EXPECT_TRUE(nothing_written());
}

// A truncated body fails the download itself: completed_ stays 0, so no signature check was
// reached.
TEST_F(UpdateInstall, ABrokenDownloadFailsBeforeVerifying) {
    offer_package(key_->sign(package_));
    auto routes = json::parse(read_text(dir_->path() / "routes.json"));
    routes["/app.tar.gz"]["truncate"] = true;
    service_->set_routes(routes);
    ASSERT_FALSE(check_and_install());
    EXPECT_EQ(completed_, 0);
    EXPECT_TRUE(nothing_written());
}

// Two cycles in one run, as the update loop makes them: the same release is
// installed again, into the folder found at start-up, though the running
// executable's path names another place after the first install. Before the
// first, what interrupted cycles of an earlier run left is removed.
TEST_F(UpdateInstall, TwoCyclesInOneRunBothInstallIntoTheFolderFoundAtStart) {
    offer_package(key_->sign(package_));
    const fs::path temp = work_.path() / "tmp";
    const fs::path apps = work_.path() / "apps";
    // Leftovers carrying this program's download, new and old prefixes must be removed; the other
    // program's download folder shares only the suffix and must stay.
    write_tree(temp / "quorvanta-update-download-Ab12Cd", {{"package.tar.gz", std::string(1000, 'p')}});
    write_tree(apps / ".quorvanta-update-new-Ab12Cd", {{"quorvanta", "half"}});
    write_tree(apps / ".quorvanta-update-old-Ab12Cd/current_app", {{"quorvanta", "older program"}});
    write_tree(temp / "other-update-download-Ab12Cd", {{"kept", "of another program"}});
    ::setenv("TMPDIR", temp.c_str(), 1);
    AppContext context;
    context.config.plugins["updater"] = {{"endpoints", {at("/latest")}}, {"pubkey", key_->pubkey_setting()}};
    context.config.network.extra_ca_file = ca_->ca_pem.string();
    context.package.product_name = "Quorvanta";
    context.package.version = *SemVer::parse("0.1.0");
    auto app = Builder(std::make_unique<fake::FakeBackend>()).build(std::move(context));
    ASSERT_TRUE(app) << app.error();
    int finds = 0;
    // The locator gives the real folder on its first call and a staging path after that; finds
    // must end at 1, so both cycles use the location found at start.
    auto plugin = make_updater_plugin([&]() -> Result<platform::InstallLocation> {
        if (++finds == 1) return platform::InstallLocation{apps / "Quorvanta", "quorvanta"};
        return platform::InstallLocation{apps / ".quorvanta-update-new-x", "quorvanta"};
    });
    UpdaterPlugin* updater = plugin.get();
    // TMPDIR, set above, is unset right after this start and before any cycle runs.
    const auto started = app->handle().start_plugin(std::move(plugin));
    ::unsetenv("TMPDIR");
    ASSERT_TRUE(started) << started.error();

    for (int cycle = 1; cycle <= 2; ++cycle) {
        auto built = updater->build_updater();
        ASSERT_TRUE(built) << built.error();
        auto offered = (*built)->check();
        ASSERT_TRUE(offered) << offered.error();
        ASSERT_NE(*offered, nullptr);
        // Both callbacks are left empty here.
        auto result = (*offered)->download_and_install({}, {});
        ASSERT_TRUE(result) << "cycle " << cycle << ": " << result.error();
        EXPECT_EQ(installed(), released_app) << "cycle " << cycle;
        // After each cycle tmp holds only the other program's folder, and apps only the install.
        EXPECT_EQ(others_in(temp), std::vector<std::string>{"other-update-download-Ab12Cd"}) << "cycle " << cycle;
        EXPECT_EQ(others_in(apps), std::vector<std::string>{"Quorvanta"}) << "cycle " << cycle;
    }
    EXPECT_EQ(finds, 1);
}

// The package may come over plain http, named by the record or reached by a
// redirect: the signature from the record, which came over https, binds its
// bytes. A package substituted on the way fails verification.
TEST_F(UpdateInstall, TakesAPackageOverPlainHttpThatTheSignatureBinds) {
    // The three cases share the fixture, so each loop pass rebuilds the old install and resets the
    // counters first.
    const std::string plain = service_->plain_origin() + "/app.tar.gz";
    struct PlainCase {
        std::string name;
        bool by_redirect;
        bool substituted;
    };
    const PlainCase cases[] = {
        {"named by the record", false, false},
        {"reached by a redirect", true, false},
        {"substituted", false, true},
    };
    std::string substitute = read_text(package_);
    substitute.back() ^= 1;
    write_text(work_.path() / "substitute.tar.gz", substitute);
    for (const PlainCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(work_.path() / "apps/Quorvanta");
        write_tree(work_.path() / "apps/Quorvanta", installed_app);
        received_ = 0;
        completed_ = 0;
        offer_package(key_->sign(package_));
        auto routes = json::parse(read_text(dir_->path() / "routes.json"));
        // By redirect, the package moves to /moved.tar.gz and the https /app.tar.gz redirects to
        // its plain-http address; otherwise the record's -app URL is rewritten to plain http.
        if (c.by_redirect) {
            routes["/moved.tar.gz"] = routes["/app.tar.gz"];
            routes["/app.tar.gz"] = {{"status", 302},
                                     {"headers", {{"Location", service_->plain_origin() + "/moved.tar.gz"}}}};
        } else {
            auto record = json::parse(routes["/latest"]["body"].get<std::string>());
            record["platforms"]["linux-x86_64-app"]["url"] = plain;
            routes["/latest"]["body"] = record.dump();
        }
        const std::string served = c.by_redirect ? "/moved.tar.gz" : "/app.tar.gz";
        // The substitute replaces the body at whichever path is actually served.
        if (c.substituted) routes[served]["body_file"] = (work_.path() / "substitute.tar.gz").string();
        service_->set_routes(routes);
        // The count taken before makes sure a new request came and that the last one is the
        // plain-http download.
        const std::size_t asked_before = service_->requests().size();

        auto result = check_and_install();
        const std::vector<json> requests = service_->requests();
        ASSERT_GT(requests.size(), asked_before);
        EXPECT_EQ(requests.back()["path"], served);
        EXPECT_EQ(requests.back()["tls"], false);
        EXPECT_EQ(requests.back()["headers"]["Accept"], "application/octet-stream");
        // completed_ is 1 in all three cases: the substitute downloads in full and fails only at
        // verification.
        EXPECT_EQ(completed_, 1);
        if (c.substituted) {
            ASSERT_FALSE(result);
            EXPECT_TRUE(nothing_written());
        } else {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(received_, fs::file_size(package_));
            EXPECT_EQ(installed(), released_app);
            EXPECT_TRUE(nothing_left());
        }
    }
}

// The address sanitizer holds freed memory in quarantine and the thread
// sanitizer keeps shadow memory for every byte touched, so resident memory
// then says nothing of what the program keeps.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool resident_memory_is_telling = false;
#else
// Gates only the memory assertion; the time and result checks run under every build.
constexpr bool resident_memory_is_telling = true;
#endif

// The peak of this process's resident memory from now on, by the kernel's
// own count (VmHWM, which writing 5 to clear_refs resets).
class PeakMemory {
public:
    // Growth is measured against the VmRSS read right after the peak is reset.
    PeakMemory() {
        std::ofstream("/proc/self/clear_refs") << "5";
        start_kib_ = field("VmRSS:");
    }
    long growth_kib() const { return field("VmHWM:") - start_kib_; }

private:
    // Parses the number after the field name: "VmHWM:   20480 kB" gives 20480, since stol skips
    // the spaces and stops at " kB"; a missing field gives 0.
    static long field(std::string_view name) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with(name)) return std::stol(line.substr(name.size()));
        }
        return 0;
    }
    long start_kib_ = 0;
};

// A service that answers without end, or drips: the cycle ends within its
// bounds, with memory bounded, and nothing is installed.
struct ServiceBoundCase {
    std::string name;
    std::string route;  // "/latest" or "/app.tar.gz"
    json answer;
    // Tightens the HTTP settings for the case; an empty lambda keeps the defaults as the bound.
    std::function<void(UpdaterHttpSettings&)> bounds;
    std::string error;  // a part of the failure's text
    // The longest the failing cycle may take; 10 seconds unless a case sets more.
    std::chrono::seconds within{10};
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const ServiceBoundCase& c, std::ostream* os) { *os << c.name; }

class BoundedTransfer : public UpdateInstall, public ::testing::WithParamInterface<ServiceBoundCase> {};

TEST_P(BoundedTransfer, EndsTheCycleInTimeWithMemoryBounded) {
    const ServiceBoundCase& c = GetParam();
    offer_package(key_->sign(package_));
    auto routes = json::parse(read_text(dir_->path() / "routes.json"));
    json answer = c.answer;
    // A drip answer still serves the real content: the record body for /latest, the package file
    // for /app.tar.gz.
    if (c.route == "/latest" && answer.contains("drip")) answer["body"] = routes["/latest"]["body"];
    if (c.route == "/app.tar.gz" && answer.contains("drip")) answer["body_file"] = package_.string();
    routes[c.route] = answer;
    service_->set_routes(routes);

    // Measured from just before the cycle; the 16 MiB bound on peak growth is half of
    // EndlessPackage's 32 MiB package limit, so holding that package in memory up to its limit
    // would break the bound.
    const PeakMemory memory;
    const auto start = std::chrono::steady_clock::now();
    auto result = check_and_install([&](UpdaterOptions& o) { c.bounds(o.http); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    EXPECT_LT(elapsed, c.within);
    EXPECT_TRUE(nothing_written());
    if (resident_memory_is_telling) {
        EXPECT_LT(memory.growth_kib(), 16 * 1024);
    }
}

// Endless answers end on a size limit, drips on a deadline or the low-speed bound, and a body
// longer than max_package_bytes on that limit; each case's error text is matched in part.
INSTANTIATE_TEST_SUITE_P(
    Services, BoundedTransfer,
    ::testing::Values(
        ServiceBoundCase{"EndlessRecord", "/latest", {{"endless", true}}, [](UpdaterHttpSettings&) {}, "exceeds the limit"},
        ServiceBoundCase{"DrippingRecord", "/latest", {{"drip", 2}},
                  [](UpdaterHttpSettings& h) { h.record_deadline = std::chrono::seconds(2); }, "deadline"},
        ServiceBoundCase{"EndlessPackage", "/app.tar.gz", {{"endless", true}},
                  [](UpdaterHttpSettings& h) { h.max_package_bytes = 32 * 1024 * 1024; }, "exceeds the limit",
                  std::chrono::seconds(30)},
        ServiceBoundCase{"PackageLongerThanTheLimit", "/app.tar.gz", {{"status", 200}, {"body", std::string(4096, 'x')}},
                  [](UpdaterHttpSettings& h) { h.max_package_bytes = 1024; }, "more than the limit"},
        ServiceBoundCase{"PackageBelowTheLowestRate", "/app.tar.gz", {{"drip", 2}},
                  [](UpdaterHttpSettings& h) { h.low_speed = {1024, std::chrono::seconds(2)}; }, "response body",
                  std::chrono::seconds(15)},
        ServiceBoundCase{"PackagePastItsDeadline", "/app.tar.gz", {{"drip", 100}},
                  [](UpdaterHttpSettings& h) {
                      // The low-speed bound is loosened to 1 over 60 seconds, so only the
                      // one-second package deadline can end this drip.
                      h.low_speed = {1, std::chrono::seconds(60)};
                      h.package_deadline = std::chrono::seconds(1);
                  },
                  "deadline"}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace qv::shell::updater
