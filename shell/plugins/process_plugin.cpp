// The process commands "exit" and "restart". No routine of the program calls
// them; the grant table refuses them to every page. Both end the event loop
// first, so every plugin's end-of-run work happens (the single-instance socket
// is removed), and then end or replace the process.

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <variant>

#include "shell/core.h"
#include "shell/platform/process_launcher.h"
#include "shell/plugins/launch_args.h"
#include "shell/plugins/plugins.h"

namespace qv::shell::plugins {
namespace {

struct ExitRequest {
    int status = 0;
};
struct RestartRequest {};
using EndRequest = std::variant<std::monostate, ExitRequest, RestartRequest>;

// Replaces this process with a fresh start of the same program and arguments.
// When that fails the run simply ends, as after an exit: no page is granted
// the command, so nobody waits for the new start.
void restart_process() { (void)platform::restart_own_executable(launch_args()); }

class ProcessPlugin final : public Plugin {
public:
    std::string_view name() const override { return "process"; }

    bool invoke(std::string_view command, CommandCall& call) override {
        if (command == "exit") {
            const auto code = optional_arg(call, "code");
            if (!code) {
                call.reject(code.error());
                return true;
            }
            const int status = code->has_value() && (*code)->is_number_integer()
                                   ? static_cast<int>((*code)->get<std::int64_t>() & 0xff)
                                   : 0;
            end_run(call, ExitRequest{status});
            return true;
        }
        if (command == "restart") {
            end_run(call, RestartRequest{});
            return true;
        }
        return false;
    }

    void on_exit() override {
        EndRequest request;
        {
            const std::lock_guard lock(mutex_);
            request = request_;
        }
        if (std::holds_alternative<RestartRequest>(request)) restart_process();
        if (const auto* exit = std::get_if<ExitRequest>(&request)) {
            std::fflush(nullptr);
            std::exit(exit->status);
        }
    }

private:
    void end_run(CommandCall& call, EndRequest request) {
        {
            const std::lock_guard lock(mutex_);
            request_ = request;
        }
        call.resolve(nullptr);
        const ShellHandle& handle = call.handle();
        handle.run_on_main([core = handle.core()] { core->backend().quit(); });
    }

    std::mutex mutex_;
    EndRequest request_;
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace qv::shell::plugins
