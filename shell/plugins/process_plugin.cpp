// The process commands "exit" and "restart". No routine of the program calls
// them; the grant table refuses them to every page.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shell/plugins/launch_args.h"
#include "shell/plugins/plugins.h"

namespace qv::shell::plugins {
namespace {

// Replaces this process with a fresh start of the same program and arguments.
// The single-instance socket is close-on-exec, so the new start finds it
// refusing and takes it over.
Error restart_process() {
    const std::vector<std::string> args = launch_args();
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    return fail(std::string("failed to restart: ") + std::strerror(errno));
}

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
            std::fflush(nullptr);
            std::exit(status);
        }
        if (command == "restart") {
            call.reject(restart_process().message);
            return true;
        }
        return false;
    }
};

}  // namespace

std::unique_ptr<Plugin> make_process_plugin() { return std::make_unique<ProcessPlugin>(); }

}  // namespace qv::shell::plugins
