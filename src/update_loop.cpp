#include "src/update_loop.h"

#include <cerrno>
#include <ctime>
#include <memory>

#include "shell/updater/updater.h"
#include "src/notifications.h"
#include "src/plugin_lookup.h"

namespace qv::app {

UpdateCycle run_update_cycle(const shell::ShellHandle& handle) {
    UpdateCycle cycle;
    auto finish = [&cycle](UpdateCycleEnd end) {
        cycle.state = UpdateCycleState::done;
        cycle.end = end;
        return cycle;
    };
    auto& plugin = registered_plugin<shell::updater::UpdaterPlugin>(handle, "updater");
    auto updater = plugin.build_updater();
    if (!updater || !*updater) return finish(UpdateCycleEnd::no_updater);

    cycle.state = UpdateCycleState::awaiting_check;
    auto available = (*updater)->check();
    if (!available) return finish(UpdateCycleEnd::check_failed);
    if (!*available) return finish(UpdateCycleEnd::no_update);

    cycle.state = UpdateCycleState::awaiting_install;
    cycle.offered_version = (*available)->version();
    auto installed = (*available)->download_and_install([](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    if (!installed) return finish(UpdateCycleEnd::install_failed);

    show_notification(handle, "Atualização instalada",
                      "Reinicie o Quorvanta para usar a versão " + cycle.offered_version + ".");
    return finish(UpdateCycleEnd::installed);
}

void check_and_install_update(const shell::ShellHandle& handle) { (void)run_update_cycle(handle); }

void sleep_full(std::chrono::nanoseconds duration) {
    // An absolute wake-up time on the monotonic clock: resuming after a
    // signal serves exactly the time that remains.
    timespec wake{};
    clock_gettime(CLOCK_MONOTONIC, &wake);
    const auto total = std::chrono::nanoseconds(wake.tv_nsec) + duration;
    wake.tv_sec += static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(total).count());
    wake.tv_nsec = static_cast<long>((total % std::chrono::seconds(1)).count());
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
}

void update_loop_turn(const shell::ShellHandle& handle, const Pause& pause) {
    check_and_install_update(handle);
    pause(update_interval);
}

void run_update_loop(shell::ShellHandle handle) {
    for (;;) update_loop_turn(handle, sleep_full);
}

}  // namespace qv::app
