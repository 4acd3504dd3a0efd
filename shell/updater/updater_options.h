#pragma once
// Everything one updater is built from. The plugin fills it from the
// configuration and the running program; tests fill it by hand.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/semver/semver.h"
#include "shell/net/http_client.h"
#include "shell/updater/bundle_install.h"
#include "shell/updater/file_system.h"
#include "shell/updater/package_extract.h"
#include "shell/updater/release_keys.h"
#include "shell/updater/update_folders.h"
#include "shell/updater/process_runner.h"
#include "shell/updater/updater.h"
#include "shell/updater/updater_config.h"

namespace qv::shell::updater {

// The trust and the bounds of the updater's requests. No server can hold a
// cycle, and with it every later one, or fill memory.
struct UpdaterHttpSettings {
    // A PEM file trusted besides the system's certificate authorities; empty
    // for none.
    std::string extra_ca_file;
    int max_redirects = 10;
    std::chrono::milliseconds connect_timeout{30'000};
    // The release record is a few hundred bytes.
    std::chrono::milliseconds record_deadline{30'000};
    std::uint64_t max_record_bytes = 4 * 1024 * 1024;
    // A package is tens of MiB: minutes, and a floor on the rate.
    std::chrono::milliseconds package_deadline{std::chrono::minutes(30)};
    std::uint64_t max_package_bytes = 512ull * 1024 * 1024;
    net::LowSpeedLimit low_speed{1024, std::chrono::seconds(60)};
};

struct UpdaterOptions {
    UpdaterConfig config;
    // The package identity's: it names the updater's folders and User-Agent.
    std::string product_name;
    SemVer current_version;
    std::filesystem::path install_target;
    // The running program, relative to the install target.
    std::filesystem::path executable;
    ExtractionLimits extraction;
    ReleaseTarget release = this_release_target();
    UpdaterHttpSettings http;
    std::shared_ptr<net::HttpClient> http_client = net::make_http_client();
    std::shared_ptr<FileSystem> files = make_system_file_system();
    std::shared_ptr<ProcessRunner> processes = make_system_process_runner();
};

// Fails when the settings hold no endpoint, no install target or program is
// given, or the product name gives no folder names.
Result<std::unique_ptr<Updater>> make_updater(UpdaterOptions options);

// The User-Agent of the check and the download.
std::string updater_user_agent(const UpdateFolders& folders, const SemVer& current_version);

}  // namespace qv::shell::updater
