/*
 * Starts a system helper with posix_spawnp and blocks until it ends, turning every way it can end
 * into a Result. SpawnSetup builds, once per call, the file actions and attributes given to the
 * spawn: standard streams reopened on /dev/null, every higher descriptor closed, all signals set
 * back to their default action and none blocked. run_and_wait builds a null-terminated argument
 * vector that points into the caller's strings, spawns with the current environment, then waits
 * for the child, retrying when a signal interrupts the wait.
 */
#include "shell/linux/child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace qv::shell::freedesktop {
namespace {

class SpawnSetup {
public:
    SpawnSetup() {
        posix_spawn_file_actions_init(&actions_);
        for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
            posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        }
        // The child (often a long-lived browser) must not keep our sockets open.
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        posix_spawnattr_init(&attributes_);
        sigset_t defaults;
        sigfillset(&defaults);
        posix_spawnattr_setsigdefault(&attributes_, &defaults);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
        // Without these two flags the default set and the empty mask above are ignored, and the
        // child would inherit the caller's blocked signals and dispositions.
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnSetup() {
        posix_spawnattr_destroy(&attributes_);
        posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

}  // namespace

Result<void> run_and_wait(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail("no program to run");
    const std::string& program = argv.front();
    std::vector<char*> arg_pointers;
    // The pointers borrow the caller's strings, so `argv` must stay unchanged until the spawn
    // returns; the const_cast only meets the spawn's signature.
    for (const auto& arg : argv) arg_pointers.push_back(const_cast<char*>(arg.c_str()));
    arg_pointers.push_back(nullptr);

    const SpawnSetup setup;
    pid_t child = 0;
    if (const int error = posix_spawnp(&child, program.c_str(), setup.actions(), setup.attributes(),
                                       arg_pointers.data(), environ);
        error != 0) {
        return fail("failed to run " + program + ": " + std::strerror(error));
    }
    int status = 0;
    // A wait interrupted by a signal is retried; any other wait failure returns at once with the
    // child not reaped.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return fail("failed to wait for " + program + ": " + std::strerror(errno));
    }
    if (WIFEXITED(status)) {
        if (WEXITSTATUS(status) == 0) return {};
        return fail(program + " exited with status " + std::to_string(WEXITSTATUS(status)));
    }
    // With no options, waitpid reports only an ending, so a child that did not exit was killed by
    // a signal; SIGKILL, for example, reads "was ended by signal 9".
    return fail(program + " was ended by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace qv::shell::freedesktop
