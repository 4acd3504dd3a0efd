#include "src/setup.h"

#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "shell/plugins/plugins.h"
#include "src/deep_links.h"
#include "shell/fatal.h"
#include "src/plugin_lookup.h"
#include "src/product.h"
#include "src/service_origin.h"
#include "src/app_windows.h"

namespace qv::program {
namespace {

// The first launch link that maps to a service page, if any. A facility
// that reports an error counts as no links.
std::optional<Url> first_launch_target(const shell::ShellHandle& handle) {
    auto& deep_link = registered_plugin<shell::plugins::DeepLinkPlugin>(handle, "deep-link");
    auto current = deep_link.get_current();
    if (!current || !*current) return std::nullopt;
    for (const Url& link : **current) {
        if (std::optional<Url> target = deep_link_target(link)) return target;
    }
    return std::nullopt;
}

void start_update_thread(const shell::ShellHandle& handle, const Services& services) {
    try {
        std::thread(services.update_loop, handle).detach();
    } catch (const std::system_error& error) {
        shell::fatal("failed to spawn thread: " + error.code().message() + " (os error " +
                     std::to_string(error.code().value()) + ")");
    }
}

}  // namespace

Result<std::shared_ptr<shell::AppWindow>> create_offline_window(const shell::ShellHandle& handle) {
    shell::WindowBuilder builder(handle, std::string(main_window_label), shell::EmbeddedPage{"index.html"});
    builder.title(std::string(product::name));
    builder.inner_size(default_window_size.width, default_window_size.height);
    apply_min_window_size(builder);
    builder.center();
    return builder.build();
}

Result<void> app_setup_with(shell::ShellHandle handle, const Services& services) {
    if (auto started = handle.start_plugin(services.make_updater()); !started) return started;

    auto start_url = remote_base_url().join(start_path);
    if (!start_url) return std::move(start_url).take_error();
    if (std::optional<Url> target = first_launch_target(handle)) start_url = std::move(*target);

    const bool healthy = services.check_health(remote_base_url());
    if (healthy) {
        auto window = create_app_window(handle, std::string(main_window_label), std::move(start_url).value(),
                                        std::nullopt);
        if (!window) return std::move(window).take_error();
    } else {
        // The start URL, and with it a launch link, is dropped here.
        auto window = create_offline_window(handle);
        if (!window) return std::move(window).take_error();
    }

    handle.listen(std::string(shell::plugins::deep_link_event),
                  [handle](std::string_view payload) { handle_deep_link_event(handle, payload); });
    start_update_thread(handle, services);
    return {};
}

Result<void> app_setup(shell::ShellHandle handle) { return app_setup_with(handle, real_services()); }

}  // namespace qv::program
