// The whole road of an offered update: check, download, signature check made
// against minisign's own signatures, install.

#include <gtest/gtest.h>

#include "update_service_fixture.h"

namespace qv::shell::updater {
namespace {

using namespace testing;
using nlohmann::json;

// Runs an offered update from start to finish against the fixture's local service. Once per suite,
// the fixture makes two signing keys and packs a staged 2.0.0 tree into a tarball. Before each
// test, an old install is written under work_. Each test then serves a version document with
// offer_package, and check_and_install calls check and then download_and_install, recording the
// progress and completion callbacks. Tests either compare the installed tree with new_app or, on
// failure, confirm that tmp is empty and the old tree is unchanged. Tests that change one route
// read the route table back after offer_package, edit it and set it again.
const std::map<std::string, std::string> old_app{{"quorvanta", "old program"}};
// The "share" entry is the folder that share/notes creates, listed by read_tree alongside its
// file.
const std::map<std::string, std::string> new_app{{"quorvanta", "new program"}, {"share", "dir"}, {"share/notes", "2.0.0"}};

class UpdateInstall : public UpdateService {
protected:
    static void SetUpTestSuite() {
        UpdateService::SetUpTestSuite();
        // The keys are static, so they are made once per suite and must be deleted in
        // TearDownTestSuite.
        key_ = new SigningKey(make_signing_key(dir_->path(), "release"));
        other_key_ = new SigningKey(make_signing_key(dir_->path(), "other"));
        write_tree(dir_->path() / "staging/Quorvanta-2.0.0", {{"quorvanta", "new program"}, {"share/notes", "2.0.0"}});
        package_ = dir_->path() / "Quorvanta-2.0.0.tar.gz";
        // The archive has a single top folder, Quorvanta-2.0.0, yet new_app expects that folder's
        // contents directly under apps/Quorvanta.
        pack_folder(dir_->path() / "staging", "Quorvanta-2.0.0", package_);
    }
    static void TearDownTestSuite() {
        delete other_key_;
        delete key_;
        UpdateService::TearDownTestSuite();
    }

    void SetUp() override {
        UpdateService::SetUp();
        // The tmp folder must exist because nothing_written calls fs::is_empty on it, which throws
        // for a missing path.
        fs::create_directories(work_.path() / "tmp");
        write_tree(work_.path() / "apps/Quorvanta", old_app);
    }

    // Offers 2.0.0 for both platform keys; only the "-app" one is the real package.
    void offer_package(const std::string& signature) {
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

    Result<void> check_and_install() {
        UpdaterOptions o = options({"/latest"});
        // Only the release key is configured, so a signature from other_key_ must be refused.
        o.config.pubkey = key_->pubkey_setting();
        auto offered = check(std::move(o));
        if (!offered) return std::move(offered).take_error();
        // The check succeeded but offered nothing, which counts as a failure here.
        if (!*offered) return fail("no update offered");
        EXPECT_EQ((*offered)->version(), "2.0.0");
        return (*offered)->download_and_install(
            [this](std::size_t length, std::optional<std::uint64_t> total) {
                // Chunk lengths add up to the bytes received, while total keeps the last announced
                // size; a successful run expects both to equal the package's file size.
                received_ += length;
                announced_ = total;
            },
            [this] { ++completed_; });
    }

    std::map<std::string, std::string> installed() const { return read_tree(work_.path() / "apps/Quorvanta"); }
    bool nothing_written() const { return fs::is_empty(work_.path() / "tmp") && installed() == old_app; }

    static inline SigningKey* key_ = nullptr;
    static inline SigningKey* other_key_ = nullptr;
    static inline fs::path package_;
    std::size_t received_ = 0;
    std::optional<std::uint64_t> announced_;
    int completed_ = 0;
};

class SignedPackage : public UpdateInstall, public ::testing::WithParamInterface<SignatureKind> {};

TEST_P(SignedPackage, InstallsInPlaceOfTheRunningFolder) {
    offer_package(key_->sign(package_, GetParam()));
    auto result = check_and_install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(installed(), new_app);
    EXPECT_TRUE(fs::is_empty(work_.path() / "tmp"));

    const auto size = fs::file_size(package_);
    EXPECT_EQ(received_, size);
    EXPECT_EQ(announced_, size);
    // Completion is reported exactly once per finished download.
    EXPECT_EQ(completed_, 1);
    const json download = service_->requests().back();
    EXPECT_EQ(download["path"], "/app.tar.gz");
    EXPECT_EQ(download["headers"]["Accept"], "application/octet-stream");
}

INSTANTIATE_TEST_SUITE_P(Algorithms, SignedPackage, ::testing::Values(SignatureKind::prehashed, SignatureKind::legacy),
                         [](const auto& param_info) {
                             // The names follow minisign's algorithm ids: "ED" for prehashed
                             // signatures and "Ed" for legacy ones.
                             return std::string(param_info.param == SignatureKind::prehashed ? "ED" : "Ed");
                         });

TEST_F(UpdateInstall, RejectsASignatureOfAnotherKeyBeforeWritingAnything) {
    offer_package(other_key_->sign(package_));
    auto result = check_and_install();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("another key"), std::string::npos) << result.error();
    // The download completes before the signature is checked, so the key mismatch is caught after
    // the download but before anything is written.
    EXPECT_EQ(completed_, 1);
    EXPECT_TRUE(nothing_written());
}

TEST_F(UpdateInstall, RejectsATamperedPackage) {
    const std::string signature = key_->sign(package_);
    std::string bytes = read_text(package_);
    // Flipping one bit keeps the size the same, so only the signature check can notice the change.
    bytes.back() ^= 1;
    write_text(work_.path() / "tampered.tar.gz", bytes);
    offer_package(signature);
    auto routes = json::parse(read_text(dir_->path() / "routes.json"));
    routes["/app.tar.gz"]["body_file"] = (work_.path() / "tampered.tar.gz").string();
    service_->set_routes(routes);
    ASSERT_FALSE(check_and_install());
    EXPECT_TRUE(nothing_written());
}

TEST_F(UpdateInstall, ADownloadErrorStatusFailsWithItsReason) {
    offer_package(key_->sign(package_));
    auto routes = json::parse(read_text(dir_->path() / "routes.json"));
    // With the route gone the service answers 404, and the download must fail before any progress
    // or completion is reported.
    routes.erase("/app.tar.gz");
    service_->set_routes(routes);
    auto result = check_and_install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Download request failed with status: 404 Not Found");
    EXPECT_EQ(completed_, 0);
    EXPECT_EQ(received_, 0u);
    EXPECT_TRUE(nothing_written());
}

TEST_F(UpdateInstall, ABrokenDownloadFailsBeforeVerifying) {
    offer_package(key_->sign(package_));
    auto routes = json::parse(read_text(dir_->path() / "routes.json"));
    // A cut-short body must fail the download itself, so completion is never reported and
    // verification never starts.
    routes["/app.tar.gz"]["truncate"] = true;
    service_->set_routes(routes);
    ASSERT_FALSE(check_and_install());
    EXPECT_EQ(completed_, 0);
    EXPECT_TRUE(nothing_written());
}

}  // namespace
}  // namespace qv::shell::updater
