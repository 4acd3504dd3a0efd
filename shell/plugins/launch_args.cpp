/*
 * Keeps the arguments the entry hands over in a mutex-guarded slot, and asks the platform when
 * none were handed over.
 */
#include "shell/plugins/launch_args.h"

#include <mutex>
#include <optional>

#include "shell/platform/launch_arguments.h"

namespace qv::shell {
namespace {

std::mutex launch_args_mutex;
std::optional<std::vector<std::string>> given_launch_args;

}  // namespace

void set_launch_args(int argc, const char* const* argv) {
    std::vector<std::string> args;
    // Stops at the first null entry, even when argc counts more.
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
    const std::lock_guard lock(launch_args_mutex);
    given_launch_args = std::move(args);
}

std::vector<std::string> launch_args() {
    {
        const std::lock_guard lock(launch_args_mutex);
        if (given_launch_args) return *given_launch_args;
    }
    return platform::arguments_of_this_process();
}

}  // namespace qv::shell
