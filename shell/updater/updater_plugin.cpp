/*
 * Reads the updater settings, package identity and install location once in start, then builds a
 * fresh Updater from them on each build_updater call. start must run before any build. A failed
 * location lookup does not fail start: its message is kept and returned by every later build. The
 * first build also removes what interrupted cycles left, once per plugin.
 */
#include <mutex>
#include <optional>

#include "shell/updater/updater_options.h"

namespace qv::shell::updater {

namespace {

class ConfiguredUpdaterPlugin final : public UpdaterPlugin {
public:
    explicit ConfiguredUpdaterPlugin(InstallLocationFinder find_install_location)
        : find_install_location_(std::move(find_install_location)) {}

    Result<void> start(const ShellHandle& handle) override {
        const auto& plugins = handle.context().config.plugins;
        auto settings = plugins.find(std::string(name()));
        if (settings == plugins.end()) return fail("invalid updater settings: missing");
        auto config = read_updater_config(*settings);
        if (!config) return std::move(config).take_error();
        config_ = std::move(*config);
        product_name_ = handle.context().package.product_name;
        current_version_ = handle.context().package.version;
        extra_ca_file_ = handle.context().config.network.extra_ca_file;
        temp_root_ = handle.temp_dir();
        // Once: after an install has moved the running folder aside, the
        // executable's path names the old tree, not the application folder.
        if (auto location = find_install_location_()) location_ = std::move(*location);
        else location_error_ = location.error();
        return {};
    }

    Result<std::unique_ptr<Updater>> build_updater() const override {
        if (!config_) return fail("the updater plugin has not been started");
        // An empty target marks a lookup that failed in start.
        if (location_.target.empty()) return fail(location_error_);

        UpdaterOptions options;
        options.config = *config_;
        options.product_name = product_name_;
        options.current_version = current_version_;
        options.install_target = location_.target;
        options.executable = location_.executable;
        options.http.extra_ca_file = extra_ca_file_;
        // Temporary folders go under the shell's temporary directory taken in start.
        options.files = make_system_file_system(temp_root_);
        // Runs on the first build only, even when builds race, and its result is dropped. A
        // product name that UpdateFolders rejects skips the removal, and make_updater then fails
        // with that error.
        std::call_once(leftovers_removed_, [&options] {
            if (auto folders = UpdateFolders::for_product(options.product_name))
                (void)remove_update_leftovers(*options.files, *folders, options.install_target);
        });
        return make_updater(std::move(options));
    }

private:
    InstallLocationFinder find_install_location_;
    std::optional<UpdaterConfig> config_;
    std::string product_name_;
    SemVer current_version_;
    std::string extra_ca_file_;
    std::filesystem::path temp_root_;
    platform::InstallLocation location_;
    std::string location_error_;
    mutable std::once_flag leftovers_removed_;
};

}  // namespace

std::unique_ptr<UpdaterPlugin> make_updater_plugin(InstallLocationFinder find_install_location) {
    return std::make_unique<ConfiguredUpdaterPlugin>(std::move(find_install_location));
}

std::unique_ptr<UpdaterPlugin> make_updater_plugin() {
    return make_updater_plugin(platform::running_install_location);
}

}  // namespace qv::shell::updater
