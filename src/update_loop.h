#pragma once
// The update loop of the update thread: one update cycle at once, then one
// after every pause of update_interval, for the life of the process.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/shell.h"

namespace qv::program {

inline constexpr std::chrono::seconds update_interval{21'600};

enum class UpdateCycleState : std::uint8_t { start, awaiting_check, awaiting_install, done };

// How a cycle ended; the loop does nothing with it.
enum class UpdateCycleEnd : std::uint8_t { no_updater, check_failed, no_update, install_failed, installed };

// One cycle: build an updater, check, download and install, tell the user.
struct UpdateCycle {
    UpdateCycleState state = UpdateCycleState::start;
    UpdateCycleEnd end = UpdateCycleEnd::no_updater;
    std::string offered_version;  // copied before the download, for the notification
};

// Drives one cycle to its end on the calling thread; every failure is dropped.
UpdateCycle run_update_cycle(const shell::ShellHandle& handle);
void check_and_install_update(const shell::ShellHandle& handle);

// Sleeps the whole duration: a signal that interrupts it does not shorten it.
void sleep_full(std::chrono::nanoseconds duration);

// One turn of the loop: a cycle, then the pause, counted from the cycle's end.
using Pause = std::function<void(std::chrono::nanoseconds)>;
void update_loop_turn(const shell::ShellHandle& handle, const Pause& pause);

// The update thread's body; never returns.
[[noreturn]] void run_update_loop(shell::ShellHandle handle);

}  // namespace qv::program
