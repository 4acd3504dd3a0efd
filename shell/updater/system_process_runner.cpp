/*
 * Adapts the platform layer's child launcher to ProcessRunner. A launch error is passed through
 * unchanged. A child that did not exit normally becomes an error worded by the platform layer. A
 * normal exit answers its exit code, which may be nonzero.
 */
#include "shell/platform/process_launcher.h"
#include "shell/updater/process_runner.h"

namespace qv::shell::updater {

namespace {

class SystemProcessRunner final : public ProcessRunner {
public:
    Result<int> run(const std::vector<std::string>& argv) override {
        auto outcome = platform::run_child(platform::ChildLaunch{argv});
        if (!outcome) return std::move(outcome).take_error();
        if (outcome->state != platform::ChildOutcome::State::exited) {
            return fail(platform::describe_outcome(argv.front(), *outcome));
        }
        return outcome->code;
    }
};

}  // namespace

std::unique_ptr<ProcessRunner> make_system_process_runner() { return std::make_unique<SystemProcessRunner>(); }

}  // namespace qv::shell::updater
