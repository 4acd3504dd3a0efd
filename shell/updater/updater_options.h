#pragma once
// Everything one updater is built from. The plugin fills it from the
// configuration and the running program; tests fill it by hand.

#include <filesystem>
#include <functional>
#include <memory>

#include "base/semver/semver.h"
#include "shell/updater/bundle_install.h"
#include "shell/updater/file_system.h"
#include "shell/updater/http_client.h"
#include "shell/updater/platform.h"
#include "shell/updater/process_runner.h"
#include "shell/updater/updater.h"
#include "shell/updater/updater_config.h"

namespace qv::shell::updater {

using HttpClientFactory = std::function<std::unique_ptr<HttpClient>(const HttpClientOptions&)>;

struct UpdaterOptions {
    UpdaterConfig config;
    SemVer current_version;
    std::filesystem::path install_target;
    PlatformValues platform = this_platform();
    HttpClientOptions http;
    HttpClientFactory make_http_client = make_curl_http_client;
    std::shared_ptr<FileSystem> files = make_system_file_system();
    std::shared_ptr<ProcessRunner> processes = make_system_process_runner();
    MainThreadRunner run_on_main;  // empty: the administrator step runs on the calling thread
};

// Fails when the settings hold no endpoint or no install target is given.
Result<std::unique_ptr<Updater>> make_updater(UpdaterOptions options);

// The User-Agent of the check and the download.
std::string updater_user_agent(const SemVer& current_version);

}  // namespace qv::shell::updater
