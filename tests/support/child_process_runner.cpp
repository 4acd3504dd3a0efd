/*
 * Starts test processes with posix_spawnp and ends them: in a chosen folder, under user and group
 * id 65534 through setpriv, or with standard output on a pipe. A Child reaps its process at most
 * once. wait_exit polls waitpid every 10 ms and sets reaped_, and running, terminate and the
 * destructor all go through it, so status_ holds the reaped status. program_for_everyone copies a
 * program to a place where that id may run it.
 */
#include "tests/support/child_process_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace qv::testing {

Child::Child(std::vector<std::string> argv, ChildOptions options) {
    if (options.as_nobody) {
        // setpriv runs the rest of the line with real and effective ids 65534 and no supplementary
        // groups; changing ids needs root.
        argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    }
    std::vector<char*> args;
    // The pointers point into argv's strings, so argv must not change before the spawn; the
    // trailing null ends the list for posix_spawnp.
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (options.cwd) posix_spawn_file_actions_addchdir_np(&actions, options.cwd->c_str());
    int pipe_fds[2] = {-1, -1};
    if (options.capture_stdout) {
        // O_CLOEXEC keeps the pipe's own ends from surviving exec in the child; only the dup2 copy
        // on standard output stays open there.
        if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    }
    const int error = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read_line sees end of file once the child closes its
    // output, rather than blocking forever.
    if (options.capture_stdout) {
        ::close(pipe_fds[1]);
        stdout_fd_ = pipe_fds[0];
    }
    if (error != 0) throw std::runtime_error("cannot start " + argv.front());
}

Child::~Child() {
    if (running()) terminate();
    if (stdout_fd_ >= 0) ::close(stdout_fd_);
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!reaped_) {
        const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
        // An error other than EINTR also ends the wait as reaped, so a child that cannot be waited
        // for does not keep the loop going until the deadline.
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            reaped_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Only a normal exit gives a value; a signal death also gives none, and running() tells it
    // apart from a child still alive.
    if (WIFEXITED(status_)) return WEXITSTATUS(status_);
    return std::nullopt;
}

bool Child::running() {
    // A zero timeout makes wait_exit call waitpid once and return without sleeping.
    if (!reaped_) (void)wait_exit(std::chrono::milliseconds(0));
    return !reaped_;
}

void Child::terminate() {
    if (reaped_) return;
    ::kill(pid_, SIGTERM);
    // The reaped_ test catches a child that died from the signal within the wait, for which
    // wait_exit also returns none.
    if (!wait_exit(std::chrono::seconds(10)) && !reaped_) {
        ::kill(pid_, SIGKILL);
        (void)wait_exit(std::chrono::seconds(10));
    }
}

std::string Child::read_line() {
    // Reads one byte at a time so nothing past the newline is taken from the pipe; end of file or
    // an error returns what was read, so an empty string can mean either.
    std::string line;
    char c = 0;
    while (::read(stdout_fd_, &c, 1) == 1 && c != '\n') line += c;
    return line;
}

bool running_as_root() { return ::geteuid() == 0; }

std::filesystem::path program_for_everyone(const std::filesystem::path& program, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::create_directories(folder);
    // Mode 755 on the folder and the copy lets any user enter the folder and run the program; an
    // existing copy is replaced.
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    const fs::path copy = folder / program.filename();
    fs::copy_file(program, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    return copy;
}

}  // namespace qv::testing
