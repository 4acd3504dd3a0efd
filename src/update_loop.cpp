#include "src/update_loop.h"

#include <memory>
#include <thread>

#include "shell/updater/updater.h"
#include "src/notifications.h"
#include "src/plugin_lookup.h"

namespace qv::program {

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
    // Against a fixed wake-up time: however often a signal cuts the sleep
    // short, only the time that remains is slept again.
    const auto wake = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < wake) std::this_thread::sleep_until(wake);
}

void update_loop_turn(const shell::ShellHandle& handle, const Pause& pause) {
    check_and_install_update(handle);
    pause(update_interval);
}

void run_update_loop(shell::ShellHandle handle) {
    for (;;) update_loop_turn(handle, sleep_full);
}

}  // namespace qv::program
