#include <optional>

#include "shell/platform/install_target.h"
#include "shell/updater/updater_options.h"

namespace qv::shell::updater {

namespace {

class ConfiguredUpdaterPlugin final : public UpdaterPlugin {
public:
    explicit ConfiguredUpdaterPlugin(InstallTargetFinder find_install_target)
        : find_install_target_(std::move(find_install_target)) {}

    Result<void> start(const ShellHandle& handle) override {
        const auto& plugins = handle.context().config.plugins;
        auto settings = plugins.find(std::string(name()));
        if (settings == plugins.end()) return fail("invalid updater settings: missing");
        auto config = read_updater_config(*settings);
        if (!config) return std::move(config).take_error();
        config_ = std::move(*config);
        current_version_ = handle.context().package.version;
        extra_ca_file_ = handle.context().config.network.extra_ca_file;
        temp_root_ = handle.temp_dir();
        // Once: after an install has moved the running folder aside, the
        // executable's path names the backup, not the application folder.
        if (auto target = find_install_target_()) install_target_ = std::move(*target);
        else install_target_error_ = target.error();
        return {};
    }

    Result<std::unique_ptr<Updater>> build_updater() const override {
        if (!config_) return fail("the updater plugin has not been started");
        if (install_target_.empty()) return fail(install_target_error_);

        UpdaterOptions options;
        options.config = *config_;
        options.current_version = current_version_;
        options.install_target = install_target_;
        options.http.extra_ca_file = extra_ca_file_;
        options.files = make_system_file_system(temp_root_);
        return make_updater(std::move(options));
    }

private:
    InstallTargetFinder find_install_target_;
    std::optional<UpdaterConfig> config_;
    SemVer current_version_;
    std::string extra_ca_file_;
    std::filesystem::path temp_root_;
    std::filesystem::path install_target_;
    std::string install_target_error_;
};

}  // namespace

std::unique_ptr<UpdaterPlugin> make_updater_plugin(InstallTargetFinder find_install_target) {
    return std::make_unique<ConfiguredUpdaterPlugin>(std::move(find_install_target));
}

std::unique_ptr<UpdaterPlugin> make_updater_plugin() { return make_updater_plugin(platform::running_install_target); }

}  // namespace qv::shell::updater
