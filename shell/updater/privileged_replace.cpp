/*
 * Builds and runs the pkexec command that swaps the installed folder for a new one with
 * administrator rights. The command is a constant script with the three paths passed as positional
 * arguments. The run is posted to the main thread when the environment offers a hook for that. The
 * calling thread then blocks on a future until the exit status arrives.
 */
#include "shell/updater/privileged_replace.h"

#include <future>
#include <memory>

namespace qv::shell::updater {

namespace {

// $1 the installed folder, $2 the new one, $3 where the old one waits.
constexpr std::string_view replace_script =
    "set -e\n"
    "mv -T -- \"$1\" \"$3\"\n"
    "if mv -T -- \"$2\" \"$1\"; then rm -rf -- \"$3\"; else mv -T -- \"$3\" \"$1\"; exit 1; fi\n";

}  // namespace

std::vector<std::string> privileged_replace_command(const std::filesystem::path& target,
                                                    const std::filesystem::path& replacement,
                                                    const std::filesystem::path& backup) {
    // The string after the script becomes the shell's $0, so target, replacement and backup arrive
    // as $1, $2 and $3.
    return {"pkexec", "/bin/sh", "-c", std::string(replace_script), "quorvanta-update",
            target.string(), replacement.string(), backup.string()};
}

Result<void> replace_with_administrator_rights(const std::filesystem::path& target,
                                               const std::filesystem::path& replacement,
                                               const std::filesystem::path& backup, const InstallEnvironment& env) {
    const auto command = privileged_replace_command(target, replacement, backup);
    auto outcome = std::make_unique<std::promise<Result<int>>>();
    auto status_future = outcome->get_future();
    // The promise lives in a shared_ptr so the task can be copied while sharing one promise. The
    // command is captured by value so it outlives any copy of the task.
    auto task = [promise = std::shared_ptr<std::promise<Result<int>>>(std::move(outcome)), &env, command] {
        promise->set_value(env.processes.run(command));
    };
    // Without a main-thread hook, the command runs right here on this thread.
    if (env.run_on_main) env.run_on_main(std::move(task));
    else task();

    // If the task is destroyed without running, its promise is broken and get() throws
    // future_error, which is caught below.
    try {
        auto status = status_future.get();
        // A launch error and a nonzero exit status both give the same fixed message.
        if (!status || *status != 0) return fail(std::string(privileged_replace_failure));
    } catch (const std::future_error&) {
        // The event loop ended without running the step.
        return fail(std::string(privileged_replace_failure));
    }
    return {};
}

}  // namespace qv::shell::updater
