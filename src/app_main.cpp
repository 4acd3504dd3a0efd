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
#include "src/start_up_links.h"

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

namespace {

// What setup takes from the start of the run: made once the context exists,
// before the loop runs and so before setup.
struct RunStart {
    Services services;
    std::shared_ptr<StartUpLinks> links;
};

}  // namespace

void app_main(std::unique_ptr<shell::Backend> backend) {
    auto start = std::make_shared<RunStart>();
    shell::App app = build_shell(assemble_shell(std::move(backend), program_plugins(), [start](shell::ShellHandle handle) {
        return app_setup_with(std::move(handle), start->services, start->links);
    }));
    const shell::ShellHandle handle = app.handle();
    start->services = real_services(handle.context().config.network);
    auto health = std::make_shared<HealthAhead>(start->services.check_health);
    start->services.check_health = [health](const Url& base) { return health->answer(base); };
    // The launch links are read before the health check is sent; links that
    // a second launch delivers while it runs are held for the listener.
    start->links = StartUpLinks::read(handle);
    // The service still sees its health request first and the user no window
    // before its answer; what neither sees starts meanwhile.
    const Url& base = remote_base_url(handle);
    health->send(base, app.hold_setup());
    app.prepare_first_window(base);
    app.run();
    // The update thread never stops; the process ends with the loop.
    std::exit(EXIT_SUCCESS);
}

}  // namespace qv::program
