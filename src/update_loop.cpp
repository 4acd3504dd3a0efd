#include "src/update_loop.h"

#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "shell/updater/updater.h"
#include "src/notifications.h"
#include "src/plugin_lookup.h"

namespace qv::program {

namespace {

// One step of a cycle. Whatever it throws (out of memory above all) ends the
// cycle as a failure of that step: nothing escapes a cycle.
template <typename Step>
auto guarded(Step&& step) -> decltype(step()) {
    try {
        return step();
    } catch (const std::exception& e) {
        return fail(std::string("the update step failed: ") + e.what());
    }
}

}  // namespace

UpdateCycle run_update_cycle(const shell::ShellHandle& handle) {
    UpdateCycle cycle;
    auto finish = [&cycle](UpdateCycleEnd end) {
        cycle.state = UpdateCycleState::done;
        cycle.end = end;
        return cycle;
    };
    auto& plugin = registered_plugin<shell::updater::UpdaterPlugin>(handle, "updater");
    auto updater = guarded([&] { return plugin.build_updater(); });
    if (!updater || !*updater) return finish(UpdateCycleEnd::no_updater);

    cycle.state = UpdateCycleState::awaiting_check;
    auto available = guarded([&] { return (*updater)->check(); });
    if (!available) return finish(UpdateCycleEnd::check_failed);
    if (!*available) return finish(UpdateCycleEnd::no_update);

    cycle.state = UpdateCycleState::awaiting_install;
    cycle.offered_version = (*available)->version();
    auto installed = guarded([&] {
        return (*available)->download_and_install([](std::size_t, std::optional<std::uint64_t>) {}, [] {});
    });
    if (!installed) return finish(UpdateCycleEnd::install_failed);

    show_notification(handle, "Atualização instalada",
                      "Reinicie o Quorvanta para usar a versão " + cycle.offered_version + ".");
    return finish(UpdateCycleEnd::installed);
}

void check_and_install_update(const shell::ShellHandle& handle) {
    try {
        (void)run_update_cycle(handle);
    } catch (const std::exception&) {
        // Dropped like every other failure of a cycle; the next one comes
        // after the pause.
    }
}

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
