#include "src/app_main.h"

#include <cstdlib>
#include <string>
#include <utility>

#include "config/embedded/embedded.h"
#include "config/generated_context.h"
#include "shell/fatal.h"
#include "shell/plugins/plugins.h"
#include "src/commands.h"
#include "src/health_ahead.h"
#include "src/second_instance.h"
#include "src/service_origin.h"
#include "src/services.h"
#include "src/setup.h"

namespace qv::program {

std::vector<std::unique_ptr<shell::Plugin>> program_plugins() {
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    // The single-instance facility comes first, so a second launch ends
    // before any other plugin starts.
    plugins.push_back(shell::plugins::make_single_instance_plugin(on_second_instance));
    plugins.push_back(shell::plugins::make_deep_link_plugin());
    plugins.push_back(shell::plugins::make_opener_plugin());
    plugins.push_back(shell::plugins::make_notification_plugin());
    plugins.push_back(shell::plugins::make_process_plugin());
    return plugins;
}

shell::Builder assemble_shell(std::unique_ptr<shell::Backend> backend,
                              std::vector<std::unique_ptr<shell::Plugin>> plugins, shell::SetupHook setup) {
    shell::Builder builder(std::move(backend));
    for (auto& plugin : plugins) builder.plugin(std::move(plugin));
    builder.invoke_handler(handle_invoke);
    builder.setup(std::move(setup));
    return builder;
}

shell::App build_shell(shell::Builder builder) {
    shell::AppContext context = config::context_on_thread(config::make_program_asset_table());
    auto app = builder.build(std::move(context));
    if (!app) shell::fatal("error while running Quorvanta desktop: " + app.error());
    return std::move(app).value();
}

void app_main(std::unique_ptr<shell::Backend> backend) {
    Services services = real_services();
    auto health = std::make_shared<HealthAhead>(services.check_health);
    services.check_health = [health](const Url& base) { return health->answer(base); };
    shell::App app = build_shell(assemble_shell(
        std::move(backend), program_plugins(),
        [services](shell::ShellHandle handle) { return app_setup_with(std::move(handle), services); }));
    // The service still sees its health request first and the user no window
    // before its answer; what neither sees starts meanwhile.
    const Url base = remote_base_url();
    health->send(base, app.hold_setup());
    app.prepare_first_window(base);
    app.run();
    // The update thread never stops; the process ends with the loop.
    std::exit(EXIT_SUCCESS);
}

}  // namespace qv::program
