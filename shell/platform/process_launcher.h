#pragma once
// Starting other programs: the one way the shell starts a child process.
//
// Every child starts the same way: the program is looked up in PATH and gets
// its arguments as they are (never through a shell); it inherits no descriptor
// of ours beyond its three standard streams, starts with every signal at its
// default disposition and none blocked, and reads /dev/null. A child that is
// not waited for to its end is reaped when it ends, so none stays a zombie.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"

namespace qv::shell::platform {

// Where the child's standard output and error go.
enum class ChildOutput : std::uint8_t {
    discarded,  // both on /dev/null
    captured,   // both into one pipe the launcher reads
};

struct ChildLaunch {
    std::vector<std::string> argv;  // argv[0] is the program's name or path
    ChildOutput output = ChildOutput::discarded;
    // Bytes of captured output kept; the rest is read and dropped, so a
    // talkative child never blocks on a full pipe.
    std::size_t output_limit = 64 * 1024;
};

// How a child ended, or that it had not yet.
struct ChildOutcome {
    enum class State : std::uint8_t { exited, signalled, running };
    State state = State::exited;
    int code = 0;        // the exit status, or the number of the ending signal
    std::string output;  // what was captured, at most output_limit bytes
    bool output_cut = false;

    bool succeeded() const { return state == State::exited && code == 0; }
};

// "xdg-open exited with status 4", "pkexec was ended by signal 9",
// "xdg-open is still running".
std::string describe_outcome(std::string_view program, const ChildOutcome& outcome);

// Starts the child and returns as soon as it runs; its output is discarded.
Result<void> start_child(const ChildLaunch& launch);

// Starts the child and waits until it exits, collecting its output.
Result<ChildOutcome> run_child(const ChildLaunch& launch);

// Starts the child and waits at most `limit` for it to exit. One still running
// then is answered as running (its output so far kept) and is reaped when it
// ends; it is not stopped, but its output pipe is closed.
Result<ChildOutcome> run_child(const ChildLaunch& launch, std::chrono::milliseconds limit);

// Starts the child with its output discarded and hands over its process id:
// the caller reaps it (watch_child in child_watch.h does).
Result<int> start_child_unreaped(const ChildLaunch& launch);

// How a child ended, from its wait status as waitpid gives it.
ChildOutcome child_outcome(int wait_status);

// Replaces this process with a fresh start of its own executable, with `args`
// as its argument vector. Returns only when that fails: the reason.
Error restart_own_executable(const std::vector<std::string>& args);

}  // namespace qv::shell::platform
