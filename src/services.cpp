/*
 * Builds the production Services: the updater plugin factory, a blocking health check whose
 * settings are computed once from the network settings and captured, and the update loop.
 */
#include "src/services.h"

#include "src/health_check.h"
#include "src/update_loop.h"

namespace qv::program {

Services real_services(const shell::NetworkSettings& network) {
    Services services;
    services.make_updater = [] { return shell::updater::make_updater_plugin(); };
    services.check_health = [settings = default_health_agent_settings(network)](const Url& base) {
        return check_remote_health(base, settings);
    };
    services.update_loop = [](shell::ShellHandle handle) { run_update_loop(std::move(handle)); };
    return services;
}

}  // namespace qv::program
