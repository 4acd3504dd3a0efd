#include <optional>

#include "shell/updater/install_target.h"
#include "shell/updater/updater_options.h"

namespace qv::shell::updater {

namespace {

class ConfiguredUpdaterPlugin final : public UpdaterPlugin {
public:
    Result<void> start(const ShellHandle& handle) override {
        const auto& plugins = handle.context().config.plugins;
        auto settings = plugins.find(std::string(name()));
        if (settings == plugins.end()) return fail("invalid updater settings: missing");
        auto config = read_updater_config(*settings);
        if (!config) return std::move(config).take_error();
        config_ = std::move(*config);
        current_version_ = handle.context().package.version;
        extra_ca_file_ = handle.context().config.network.extra_ca_file;
        // A weak reference: the shell owns this plugin.
        core_ = handle.core();
        return {};
    }

    Result<std::unique_ptr<Updater>> build_updater() const override {
        if (!config_) return fail("the updater plugin has not been started");
        auto target = running_install_target();
        if (!target) return std::move(target).take_error();

        UpdaterOptions options;
        options.config = *config_;
        options.current_version = current_version_;
        options.install_target = std::move(*target);
        options.http.extra_ca_file = extra_ca_file_;
        if (auto alive = core_.lock()) options.files = make_system_file_system(ShellHandle(std::move(alive)).temp_dir());
        options.run_on_main = [core = core_](std::function<void()> task) {
            // With the shell gone the task is dropped, which the install sees
            // as a failed administrator step.
            if (auto alive = core.lock()) ShellHandle(std::move(alive)).run_on_main(std::move(task));
        };
        return make_updater(std::move(options));
    }

private:
    std::string extra_ca_file_;
    std::optional<UpdaterConfig> config_;
    SemVer current_version_;
    std::weak_ptr<Core> core_;
};

}  // namespace

std::unique_ptr<UpdaterPlugin> make_updater_plugin() { return std::make_unique<ConfiguredUpdaterPlugin>(); }

}  // namespace qv::shell::updater
