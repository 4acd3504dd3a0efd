#include "shell/platform/process_launcher.h"
#include "shell/platform/process_launcher_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;

namespace qv::shell::platform {
namespace {

std::string error_text(int error) { return std::strerror(error); }

// NOTE: called through syscall(): glibc 2.36's <sys/pidfd.h> declares
// pidfd_open without C linkage, so C++ code cannot link against it.
int system_pidfd_open(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

std::atomic<PidfdOpener> pidfd_opener{nullptr};

int open_pidfd(pid_t pid) {
    const PidfdOpener opener = pidfd_opener.load();
    return opener ? opener(pid) : system_pidfd_open(pid);
}

// Without a process descriptor the child is asked after by its id this often.
constexpr int pid_poll_interval_ms = 20;

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = other.release();
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// The argument vector as exec wants it: pointers into `args`, null-ended.
class ArgumentVector {
public:
    explicit ArgumentVector(const std::vector<std::string>& args) {
        pointers_.reserve(args.size() + 1);
        for (const auto& arg : args) pointers_.push_back(const_cast<char*>(arg.c_str()));
        pointers_.push_back(nullptr);
    }
    char* const* get() const { return pointers_.data(); }

private:
    std::vector<char*> pointers_;
};

// An argument with a NUL would reach the child cut short.
Result<void> check_arguments(const std::vector<std::string>& args) {
    if (args.empty() || args.front().empty()) return fail("no program to run");
    for (const auto& arg : args) {
        if (arg.find('\0') != std::string::npos) return fail("an argument for " + args.front() + " holds a NUL");
    }
    return {};
}

class SpawnSetup {
public:
    // `output_pipe`: the write end the child's output goes to; none for /dev/null.
    explicit SpawnSetup(std::optional<int> output_pipe) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
            if (output_pipe) {
                posix_spawn_file_actions_adddup2(&actions_, *output_pipe, fd);
            } else {
                posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", O_WRONLY, 0);
            }
        }
        // A child (often a long-lived browser) must not keep our sockets,
        // pipes or files open.
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
        posix_spawnattr_init(&attributes_);
        sigset_t all;
        sigfillset(&all);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes_, &none);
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

struct StartedChild {
    pid_t pid = -1;
    Descriptor output;  // the read end of the output pipe, when captured
};

Result<StartedChild> spawn_child(const ChildLaunch& launch) {
    if (auto checked = check_arguments(launch.argv); !checked) return std::move(checked).take_error();
    const std::string& program = launch.argv.front();
    Descriptor read_end;
    Descriptor write_end;
    if (launch.output == ChildOutput::captured) {
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) return fail("failed to run " + program + ": " + error_text(errno));
        read_end = Descriptor(ends[0]);
        write_end = Descriptor(ends[1]);
    }
    const SpawnSetup setup(write_end.valid() ? std::optional<int>(write_end.get()) : std::nullopt);
    const ArgumentVector argv(launch.argv);
    StartedChild child;
    if (const int error = ::posix_spawnp(&child.pid, program.c_str(), setup.actions(), setup.attributes(),
                                         argv.get(), environ);
        error != 0) {
        return fail("failed to run " + program + ": " + error_text(error));
    }
    child.output = std::move(read_end);
    return child;
}

ChildOutcome outcome_of(int status) {
    ChildOutcome outcome;
    if (WIFEXITED(status)) {
        outcome.state = ChildOutcome::State::exited;
        outcome.code = WEXITSTATUS(status);
    } else {
        outcome.state = ChildOutcome::State::signalled;
        outcome.code = WTERMSIG(status);
    }
    return outcome;
}

// Blocks until `pid` has ended and collects it.
Result<int> reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return fail(error_text(errno));
    }
    return status;
}

// A child nobody waits for any more is collected by a thread of its own when
// it ends. Without a thread (none can be made) it stays a zombie until we exit.
void reap_later(pid_t pid) {
    try {
        std::thread([pid] { (void)reap(pid); }).detach();
    } catch (const std::system_error&) {
    }
}

// Keeps what fits under the limit and drops the rest.
class OutputCollector {
public:
    OutputCollector(std::string& output, bool& cut, std::size_t limit) : output_(output), cut_(cut), limit_(limit) {}

    enum class Read : std::uint8_t { more, drained, ended };

    // Reads once from `fd`: `more` after data, `drained` when a non-blocking
    // `fd` holds nothing now, `ended` at its end (or when it broke).
    Read read_from(int fd) {
        char buffer[16 * 1024];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR) return Read::more;
            return errno == EAGAIN ? Read::drained : Read::ended;
        }
        if (count == 0) return Read::ended;
        const std::size_t room = limit_ - std::min(limit_, output_.size());
        const std::size_t kept = std::min(room, static_cast<std::size_t>(count));
        output_.append(buffer, kept);
        if (kept < static_cast<std::size_t>(count)) cut_ = true;
        return Read::more;
    }

private:
    std::string& output_;
    bool& cut_;
    std::size_t limit_;
};

int poll_timeout(std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

// Waits for the child to end (until `deadline`, when one is given) while
// reading its output.
Result<ChildOutcome> collect(const ChildLaunch& launch, StartedChild child,
                             std::optional<std::chrono::steady_clock::time_point> deadline) {
    const std::string& program = launch.argv.front();
    std::string output;
    bool cut = false;
    OutputCollector collector(output, cut, launch.output_limit);

    // Without a process descriptor (pidfd_open refused), the child is asked
    // after by its id between short waits.
    const Descriptor pidfd(open_pidfd(child.pid));
    std::optional<int> ended_status;
    bool ended = false;
    while (!ended) {
        pollfd watched[2] = {{child.output.get(), POLLIN, 0}, {pidfd.get(), POLLIN, 0}};
        int timeout = poll_timeout(deadline);
        if (!pidfd.valid()) timeout = timeout < 0 ? pid_poll_interval_ms : std::min(timeout, pid_poll_interval_ms);
        const int ready = ::poll(watched, 2, timeout);
        if (ready < 0 && errno != EINTR) {
            const int error = errno;
            reap_later(child.pid);
            return fail("failed to wait for " + program + ": " + error_text(error));
        }
        if (child.output.valid() && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            if (collector.read_from(child.output.get()) == OutputCollector::Read::ended) child.output.reset();
        }
        if (pidfd.valid()) {
            ended = (watched[1].revents & POLLIN) != 0;
        } else {
            int status = 0;
            if (::waitpid(child.pid, &status, WNOHANG) == child.pid) ended_status = status;
            ended = ended_status.has_value();
        }
        if (!ended && deadline && std::chrono::steady_clock::now() >= *deadline) {
            reap_later(child.pid);
            ChildOutcome running;
            running.state = ChildOutcome::State::running;
            running.output = std::move(output);
            running.output_cut = cut;
            return running;
        }
    }
    // What the child wrote before it ended; a descendant that keeps the pipe
    // open is not waited for.
    if (child.output.valid()) {
        ::fcntl(child.output.get(), F_SETFL, O_NONBLOCK);
        while (collector.read_from(child.output.get()) == OutputCollector::Read::more) {
        }
    }
    auto status = ended_status ? Result<int>(*ended_status) : reap(child.pid);
    if (!status) return fail("failed to wait for " + program + ": " + status.error());
    ChildOutcome outcome = outcome_of(*status);
    outcome.output = std::move(output);
    outcome.output_cut = cut;
    return outcome;
}

}  // namespace

void set_pidfd_opener(PidfdOpener opener) { pidfd_opener.store(opener); }

std::string describe_outcome(std::string_view program, const ChildOutcome& outcome) {
    const std::string name(program);
    switch (outcome.state) {
        case ChildOutcome::State::exited: return name + " exited with status " + std::to_string(outcome.code);
        case ChildOutcome::State::signalled: return name + " was ended by signal " + std::to_string(outcome.code);
        case ChildOutcome::State::running: return name + " is still running";
    }
    return name;
}

Result<void> start_child(const ChildLaunch& launch) {
    ChildLaunch discarding = launch;
    discarding.output = ChildOutput::discarded;
    auto child = spawn_child(discarding);
    if (!child) return std::move(child).take_error();
    reap_later(child->pid);
    return {};
}

Result<ChildOutcome> run_child(const ChildLaunch& launch) {
    auto child = spawn_child(launch);
    if (!child) return std::move(child).take_error();
    return collect(launch, std::move(child).value(), std::nullopt);
}

Result<ChildOutcome> run_child(const ChildLaunch& launch, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto child = spawn_child(launch);
    if (!child) return std::move(child).take_error();
    return collect(launch, std::move(child).value(), deadline);
}

Result<int> start_child_unreaped(const ChildLaunch& launch) {
    ChildLaunch discarding = launch;
    discarding.output = ChildOutput::discarded;
    auto child = spawn_child(discarding);
    if (!child) return std::move(child).take_error();
    return static_cast<int>(child->pid);
}

ChildOutcome child_outcome(int wait_status) { return outcome_of(wait_status); }

Error restart_own_executable(const std::vector<std::string>& args) {
    if (auto checked = check_arguments(args); !checked) return std::move(checked).take_error();
    const ArgumentVector argv(args);
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.get());
    return fail("failed to restart: " + error_text(errno));
}

}  // namespace qv::shell::platform
