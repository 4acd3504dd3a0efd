/*
 * Runs one HTTPS service on loopback for the whole suite, trusted through a CA generated into a
 * suite-wide temporary folder, and gives each test its own work folder. SetUpTestSuite creates the
 * folder, then the CA, then the service, because each needs the one before; TearDownTestSuite
 * deletes them in reverse. Tests set routes as JSON, build UpdaterOptions aimed at the service and
 * call check. The service keeps every request of the suite, so each test records the count at its
 * start and asked() reports only its own.
 */
#pragma once
// A real HTTPS update service on loopback for the whole suite, trusted
// through a test CA made for the run; each test gets its own work folder.

#include <gtest/gtest.h>

#include "shell/updater/updater_options.h"
#include "test_support.h"

namespace qv::shell::updater::testing {

using nlohmann::json;

class UpdateService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempFolder();
        ca_ = new TestCa(make_test_ca(dir_->path()));
        service_ = new TestService(dir_->path(), *ca_);
    }
    static void TearDownTestSuite() {
        delete service_;
        delete ca_;
        delete dir_;
    }

    // Clears the previous test's routes so they cannot answer this test's requests.
    void SetUp() override { service_->set_routes(json::object()); }

    static std::string at(std::string_view path) { return service_->origin() + std::string(path); }

    UpdaterOptions options(const std::vector<std::string>& endpoints, std::string_view current = "0.1.0") {
        UpdaterOptions o;
        // A path starting with "/" is resolved against the service's origin; anything else is
        // parsed as a full URL.
        for (const auto& e : endpoints) o.config.endpoints.push_back(*Url::parse(e.starts_with("/") ? at(e) : e));
        o.config.pubkey = "unused";
        o.product_name = "Quorvanta";
        o.current_version = *SemVer::parse(current);
        o.install_target = work_.path() / "apps/Quorvanta";
        o.executable = "quorvanta";
        // Lets the HTTPS client verify the service's certificate through the run's test CA.
        o.http.extra_ca_file = ca_->ca_pem.string();
        o.files = make_system_file_system(work_.path() / "tmp");
        return o;
    }

    static Result<std::unique_ptr<AvailableUpdate>> check(UpdaterOptions o) {
        auto updater = make_updater(std::move(o));
        if (!updater) return std::move(updater).take_error();
        return (*updater)->check();
    }

    // Paths asked for, in order, from the start of this test.
    std::vector<std::string> asked() const {
        std::vector<std::string> paths;
        for (const auto& r : service_->requests()) paths.push_back(r["path"]);
        // Drops the requests made before this test began: with 3 already recorded at its start and
        // 5 now, the last 2 are returned.
        return std::vector<std::string>(paths.begin() + static_cast<long>(first_request_), paths.end());
    }

    static json offer(std::string_view version) {
        return {{"version", version}, {"url", at("/pkg")}, {"signature", "sig"}};
    }
    static json route(const json& body, int status = 200) { return {{"status", status}, {"body", body.dump()}}; }

    static inline TempFolder* dir_ = nullptr;
    static inline TestCa* ca_ = nullptr;
    static inline TestService* service_ = nullptr;
    TempFolder work_;
    // Evaluated when gtest constructs the fixture for each test, which is after SetUpTestSuite, so
    // service_ is set; the null check gives 0 otherwise.
    size_t first_request_ = service_ ? service_->requests().size() : 0;
};

}  // namespace qv::shell::updater::testing
