#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/updater/process_runner.h"

extern char** environ;

namespace qv::shell::updater {

namespace {

class SystemProcessRunner final : public ProcessRunner {
public:
    Result<int> run(const std::vector<std::string>& argv) override {
        if (argv.empty()) return fail("no program to run");
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return fail("could not run " + argv[0] + ": " + std::strerror(spawned));

        int status = 0;
        while (::waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) return fail("could not wait for " + argv[0] + ": " + std::strerror(errno));
        }
        if (!WIFEXITED(status)) return fail(argv[0] + " did not exit normally");
        return WEXITSTATUS(status);
    }
};

}  // namespace

std::unique_ptr<ProcessRunner> make_system_process_runner() { return std::make_unique<SystemProcessRunner>(); }

}  // namespace qv::shell::updater
