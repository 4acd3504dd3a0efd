/*
 * Finishes start-up after the event loop starts. app_setup_with starts the updater plugin, picks
 * the start page or a launch link, and runs the health check. It then subscribes to deep links and
 * opens either the service window or the offline window before spawning the update thread. Any
 * failure before the update thread is returned as an error and stops the sequence.
 */
#include "src/setup.h"

#include <string>
#include <system_error>
#include <thread>

#include "shell/fatal.h"
#include "config/product.h"
#include "src/service_origin.h"
#include "src/app_windows.h"

namespace qv::program {
namespace {

void start_update_thread(const shell::ShellHandle& handle, const Services& services) {
    try {
        std::thread(services.update_loop, handle).detach();
    } catch (const std::system_error& error) {
        // A thread that cannot be started ends the process instead of being returned as an error.
        shell::fatal("failed to spawn thread: " + error.code().message() + " (os error " +
                     std::to_string(error.code().value()) + ")");
    }
}

}  // namespace

Result<std::shared_ptr<shell::AppWindow>> create_offline_window(const shell::ShellHandle& handle,
                                                                std::optional<Url> first_page) {
    shell::PageSource page = shell::EmbeddedPage{"index.html"};
    // A held deep-link target replaces the embedded offline page as the first page.
    if (first_page) page = shell::ExternalPage{std::move(*first_page)};
    shell::WindowBuilder builder(handle, std::string(main_window_label), std::move(page));
    builder.title(std::string(product::name));
    builder.inner_size(default_window_size.width, default_window_size.height);
    apply_min_window_size(builder);
    builder.center();
    return builder.build();
}

Result<void> app_setup_with(shell::ShellHandle handle, const Services& services,
                            std::shared_ptr<StartUpLinks> links) {
    if (auto started = handle.start_plugin(services.make_updater()); !started) return started;

    // remote_base_url ends the process when the context has no origin; a failed join is returned
    // as this call's error.
    auto start_url = remote_base_url(handle).join(start_path);
    if (!start_url) return std::move(start_url).take_error();
    if (!links) links = StartUpLinks::read(handle);
    // A launch link that maps replaces the start path, so a workorder link opens that work order.
    if (links->launch_target()) start_url = *links->launch_target();

    // Blocks this call until the check answers.
    const bool healthy = services.check_health(remote_base_url(handle));
    // From here on links reach the window by navigating it; the last one
    // delivered during the check is where the window opens, rather than a
    // navigation that would cut its first page short.
    std::optional<Url> held_target = links->subscribe();
    if (healthy) {
        auto window = create_app_window(handle, std::string(main_window_label),
                                        held_target ? std::move(*held_target) : std::move(start_url).value(),
                                        std::nullopt);
        if (!window) return std::move(window).take_error();
    } else {
        // The start URL, and with it a launch link, is dropped here.
        auto window = create_offline_window(handle, std::move(held_target));
        if (!window) return std::move(window).take_error();
    }

    start_update_thread(handle, services);
    return {};
}

Result<void> app_setup(shell::ShellHandle handle) {
    return app_setup_with(handle, real_services(handle.context().config.network), nullptr);
}

}  // namespace qv::program
