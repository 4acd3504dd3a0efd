// The shell's process launcher, with real programs of the system.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "shell/platform/process_launcher.h"
#include "shell/platform/process_launcher_linux.h"
#include "tests/support/temp_folder.h"

namespace qv::testing {
namespace {

using namespace std::chrono_literals;
using shell::platform::ChildLaunch;
using shell::platform::ChildOutcome;
using shell::platform::ChildOutput;
using shell::platform::describe_outcome;
using shell::platform::run_child;
using shell::platform::start_child;

// Captures the child's output and keeps at most limit bytes of it, 64 KiB unless told otherwise.
ChildLaunch capturing(std::vector<std::string> argv, std::size_t limit = 64 * 1024) {
    return ChildLaunch{std::move(argv), ChildOutput::captured, limit};
}

// Our children that have ended but were never collected.
int zombie_children() {
    // Scans every /proc entry. Entries that are not processes have no status file to read, so they
    // give no lines and are not counted.
    int zombies = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        std::string line;
        bool zombie = false;
        bool ours = false;
        while (std::getline(status, line)) {
            // Looks for a Z anywhere on the State line, as in a state of Z (zombie).
            if (line.starts_with("State:")) zombie = line.find('Z') != std::string::npos;
            // substr(5) skips "PPid:", and stoi skips the whitespace before the number.
            if (line.starts_with("PPid:")) ours = std::stoi(line.substr(5)) == ::getpid();
        }
        if (zombie && ours) ++zombies;
    }
    return zombies;
}

// Waits up to `limit` for every child of ours to have been collected.
bool no_zombies_within(std::chrono::milliseconds limit) {
    // Polls every 20 ms, and gives up once the limit has passed with zombies still present.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (zombie_children() > 0) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The child's blocked and ignored signals as /proc shows them, without the
// two that the C library keeps for itself (32 and 33): no program can set them.
constexpr const char* print_signal_state = R"sh(
blocked=$(sed -n 's/^SigBlk:\t//p' /proc/$$/status)
ignored=$(sed -n 's/^SigIgn:\t//p' /proc/$$/status)
printf '%x %x\n' $((0x$blocked & ~0x180000000)) $((0x$ignored & ~0x180000000))
)sh";

// One child run: argv, how it is expected to end, the exit status or signal number, and what it is
// expected to write.
struct OutcomeCase {
    const char* name;
    std::vector<std::string> argv;
    ChildOutcome::State state;
    int code;
    std::string output;
};

class LauncherOutcome : public ::testing::TestWithParam<OutcomeCase> {};

TEST_P(LauncherOutcome, AnswersHowTheChildEndedAndWhatItWrote) {
    const auto& c = GetParam();
    // Each row runs with capture at the default limit and with no time limit given.
    const auto outcome = run_child(capturing(c.argv));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->state, c.state);
    EXPECT_EQ(outcome->code, c.code);
    EXPECT_EQ(outcome->output, c.output);
    // Every row writes far less than the limit, so nothing is cut.
    EXPECT_FALSE(outcome->output_cut);
}

// In OutputAndErrorBoth, standard error goes to the same capture as standard output, in the order
// it was written. In InputIsEmpty, wc counts 0 bytes, so the child's input holds nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LauncherOutcome,
    ::testing::Values(
        // Arguments arrive as they are: nothing a shell would expand.
        OutcomeCase{"ArgumentsUnexpanded", {"printf", "%s|", "a b", "$(id)", "*", "'q'"},
                    ChildOutcome::State::exited, 0, "a b|$(id)|*|'q'|"},
        OutcomeCase{"OutputAndErrorBoth", {"sh", "-c", "echo out; echo err >&2; exit 3"},
                    ChildOutcome::State::exited, 3, "out\nerr\n"},
        // The child starts with every signal at its default: TERM ends it,
        // though this process may ignore it.
        OutcomeCase{"SignalAtItsDefault", {"sh", "-c", "kill -TERM $$; sleep 5"},
                    ChildOutcome::State::signalled, SIGTERM, ""},
        OutcomeCase{"NoSignalBlockedOrIgnored", {"sh", "-c", print_signal_state},
                    ChildOutcome::State::exited, 0, "0 0\n"},
        OutcomeCase{"InputIsEmpty", {"wc", "-c"}, ChildOutcome::State::exited, 0, "0\n"}),
    [](const ::testing::TestParamInfo<OutcomeCase>& param) { return std::string(param.param.name); });

// Ignores SIGTERM and blocks SIGUSR1 in this thread, launches, then restores both before
// asserting, so a failing check does not leave them changed for later tests.
TEST(Launcher, StartsItsChildrenWithTheParentsSignalStateReset) {
    // What the event loop's process may have set: an ignored and a blocked signal.
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    struct sigaction saved{};
    ::sigaction(SIGTERM, &ignore, &saved);
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGUSR1);
    sigset_t saved_mask;
    ::pthread_sigmask(SIG_BLOCK, &block, &saved_mask);

    // The child reports "0 0", so both the ignored and the blocked signal were reset to their
    // defaults.
    const auto outcome = run_child(capturing({"sh", "-c", print_signal_state}));
    ::pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
    ::sigaction(SIGTERM, &saved, nullptr);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->output, "0 0\n");
}

TEST(Launcher, InheritsNoDescriptorBeyondItsStandardStreams) {
    // open returns the lowest free descriptor, and the check below confirms it lies past the three
    // standard streams.
    const int ours = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
    ASSERT_GE(ours, 3);
    // test -e exits with status 1 when the path is missing, which it is only if the descriptor was
    // not passed on to the child.
    const auto outcome = run_child(ChildLaunch{{"test", "-e", "/proc/self/fd/" + std::to_string(ours)}});
    ::close(ours);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->state, ChildOutcome::State::exited);
    EXPECT_EQ(outcome->code, 1) << "the child holds descriptor " << ours;
}

TEST(Launcher, StandardStreamsLeadToDevNullOrThePipe) {
    // The shell's own descriptors 0, 1 and 2.
    const std::string streams = "readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2";
    const auto captured = run_child(capturing({"sh", "-c", streams}));
    ASSERT_TRUE(captured) << captured.error();
    // Input reads /dev/null and output goes into a pipe; standard error follows as a second pipe
    // line after these.
    EXPECT_TRUE(captured->output.starts_with("/dev/null\npipe:")) << captured->output;

    // Discarded: the shell's own streams, as started, listed into a file.
    const qv::test_support::TempFolder folder("qv-streams");
    const auto record = folder / "record";
    const auto discarded =
        run_child(ChildLaunch{{"sh", "-c", "listing=$(" + streams + "); echo \"$listing\" > " + record.string()}});
    ASSERT_TRUE(discarded) << discarded.error();
    EXPECT_TRUE(discarded->output.empty());
    std::ifstream in(record);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    EXPECT_EQ(lines, std::vector<std::string>(3, "/dev/null"));
}

TEST(Launcher, KeepsCapturedOutputUpToItsLimitAndStillReadsToTheEnd) {
    // 1 MiB through a 64 KiB pipe: the child would block if the rest were not read.
    const auto outcome = run_child(capturing({"head", "-c", "1048576", "/dev/zero"}, 1000), 10s);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_TRUE(outcome->succeeded()) << describe_outcome("head", *outcome);
    EXPECT_EQ(outcome->output.size(), 1000u);
    EXPECT_TRUE(outcome->output_cut);
}

TEST(Launcher, DoesNotWaitForADescendantThatKeepsTheOutputOpen) {
    const auto started = std::chrono::steady_clock::now();
    // The background sleep inherits the output pipe and holds it open for 5 s; the answer must
    // come once sh exits, in under 3 s, not when the pipe closes.
    const auto outcome = run_child(capturing({"sh", "-c", "sleep 5 & echo handed over"}));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    EXPECT_TRUE(outcome->succeeded());
    EXPECT_EQ(outcome->output, "handed over\n");
}

TEST(Launcher, TimeLimitAnswersStillRunningAndTheChildIsCollectedLater) {
    const auto started = std::chrono::steady_clock::now();
    // The 200 ms limit ends the wait while the child still has 0.6 s to run. The outcome says it
    // is still running, and the wait stays between 200 and 500 ms.
    const auto outcome = run_child(capturing({"sh", "-c", "echo begun; sleep 0.6"}), 200ms);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->state, ChildOutcome::State::running);
    EXPECT_EQ(describe_outcome("sh", *outcome), "sh is still running");
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 500ms);
    // By now the child has ended; no zombie may remain, so the launcher collects it after having
    // answered.
    std::this_thread::sleep_for(700ms);  // it has ended by now
    EXPECT_TRUE(no_zombies_within(2s));
}

TEST(Launcher, AChildThatEndsWithinTheLimitIsAnsweredAtOnce) {
    const auto started = std::chrono::steady_clock::now();
    // A generous limit does not delay the answer for a child that exits quickly.
    const auto outcome = run_child(ChildLaunch{{"sh", "-c", "exit 4"}}, 5s);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    EXPECT_EQ(describe_outcome("sh", *outcome), "sh exited with status 4");
}

TEST(Launcher, AStartedChildIsCollectedWhenItEnds) {
    // start_child returns without waiting; 300 ms later all three sleeps have ended and must have
    // been collected.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(start_child(ChildLaunch{{"sleep", "0.1"}}));
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(no_zombies_within(2s));
}

TEST(Launcher, RefusesWhatItCannotRunWithATextNamingIt) {
    struct Refusal {
        std::vector<std::string> argv;
        std::string error;
    };
    // A missing program, a folder, an empty argv and an argument holding a NUL; run_child and
    // start_child must refuse each one with the same text.
    const Refusal refusals[] = {
        {{"qv-no-such-tool"}, "failed to run qv-no-such-tool: No such file or directory"},
        {{"/"}, "failed to run /: Permission denied"},
        {{}, "no program to run"},
        {{"echo", std::string("a\0b", 3)}, "an argument for echo holds a NUL"},
    };
    for (const auto& refusal : refusals) {
        const auto outcome = run_child(ChildLaunch{refusal.argv});
        ASSERT_FALSE(outcome) << refusal.error;
        EXPECT_EQ(outcome.error(), refusal.error);
        const auto started = start_child(ChildLaunch{refusal.argv});
        ASSERT_FALSE(started) << refusal.error;
        EXPECT_EQ(started.error(), refusal.error);
    }
}

// Where pidfd_open is refused (kernels before 5.3, seccomp filters), the
// launcher still waits for its child to end, by its process id: a password
// prompt that takes its time is waited for, not cut loose.
class LauncherWithoutPidfd : public ::testing::Test {
protected:
    void SetUp() override {
        // Fails for every pid with ENOSYS, as a kernel without pidfd_open would, so the launcher
        // has to fall back to waiting by process id.
        shell::platform::set_pidfd_opener([](pid_t) {
            errno = ENOSYS;
            return -1;
        });
    }
    // Cleared after each test, so later tests use the launcher's own opener again.
    void TearDown() override { shell::platform::set_pidfd_opener(nullptr); }
};

TEST_F(LauncherWithoutPidfd, WaitsForTheChildToEndAndAnswersHowItEnded) {
    const auto started = std::chrono::steady_clock::now();
    // Without a pidfd, the launcher still waits the full 0.3 s for the child to end and still
    // captures its output.
    const auto outcome = run_child(capturing({"sh", "-c", "sleep 0.3; echo answered; exit 3"}));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_GE(std::chrono::steady_clock::now() - started, 300ms);
    EXPECT_EQ(describe_outcome("sh", *outcome), "sh exited with status 3");
    EXPECT_EQ(outcome->output, "answered\n");
    // The end by a signal is still reported, here as signal 15.
    const auto signalled = run_child(ChildLaunch{{"sh", "-c", "sleep 0.1; kill -TERM $$"}});
    ASSERT_TRUE(signalled) << signalled.error();
    EXPECT_EQ(describe_outcome("sh", *signalled), "sh was ended by signal 15");
}

TEST_F(LauncherWithoutPidfd, KeepsToTheTimeLimitAndCollectsTheChildLater) {
    const auto started = std::chrono::steady_clock::now();
    // The time limit still holds when the child is waited for by its pid.
    const auto outcome = run_child(ChildLaunch{{"sleep", "0.6"}}, 200ms);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(outcome->state, ChildOutcome::State::running);
    EXPECT_GE(waited, 200ms);
    EXPECT_LT(waited, 500ms);
    // A quick child started while the earlier one still runs is answered with its own status, not
    // the other child's.
    const auto quick = run_child(ChildLaunch{{"sh", "-c", "exit 4"}}, 5s);
    ASSERT_TRUE(quick) << quick.error();
    EXPECT_EQ(describe_outcome("sh", *quick), "sh exited with status 4");
    std::this_thread::sleep_for(700ms);
    EXPECT_TRUE(no_zombies_within(2s));
}

}  // namespace
}  // namespace qv::testing
