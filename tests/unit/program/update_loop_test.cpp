// Update cycles against a fake updater, the loop's pause, and a sleep that
// signals do not shorten.

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>
#include <vector>

#include "program_fixture.h"
#include "src/update_loop.h"

namespace qv::program {
namespace {

using namespace std::chrono_literals;
using testing::FakeUpdaterPlugin;
using testing::ProgramShell;
using testing::UpdateScript;

struct CycleCase {
    std::string name;
    UpdateScript script;
    UpdateCycleEnd end = UpdateCycleEnd::no_updater;
    int checks = 0;
    int installs = 0;
    std::vector<std::string> notification_bodies;
};

void PrintTo(const CycleCase& c, std::ostream* os) { *os << c.name; }

class UpdateCycles : public ::testing::TestWithParam<CycleCase> {};

TEST_P(UpdateCycles, EndAsTheUpdaterAnswersAndTellTheUserOnlyAfterAnInstall) {
    const CycleCase& c = GetParam();
    ProgramShell shell;
    auto plugin = std::make_unique<FakeUpdaterPlugin>(c.script);
    FakeUpdaterPlugin* updater = plugin.get();
    ASSERT_TRUE(shell.handle().start_plugin(std::move(plugin)));

    const UpdateCycle cycle = run_update_cycle(shell.handle());
    EXPECT_EQ(cycle.state, UpdateCycleState::done);
    EXPECT_EQ(cycle.end, c.end);
    EXPECT_EQ(updater->log.builds, 1);
    EXPECT_EQ(updater->log.checks, c.checks);
    EXPECT_EQ(updater->log.installs, c.installs);
    std::vector<std::string> bodies;
    for (const auto& shown : shell.notifications->shown()) {
        EXPECT_EQ(shown.title, "Atualização instalada");
        bodies.push_back(shown.body);
    }
    EXPECT_EQ(bodies, c.notification_bodies);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCycles,
    ::testing::Values(
        CycleCase{"UpdaterCannotBeBuilt", {"no endpoint", {}, {}, {}}, UpdateCycleEnd::no_updater, 0, 0, {}},
        CycleCase{"CheckFails", {{}, "service unreachable", {}, {}}, UpdateCycleEnd::check_failed, 1, 0, {}},
        CycleCase{"NoUpdate", {}, UpdateCycleEnd::no_update, 1, 0, {}},
        CycleCase{"InstallFails", {{}, {}, "1.2.0", "signature mismatch"}, UpdateCycleEnd::install_failed, 1, 1, {}},
        // Nothing escapes a cycle, not even running out of memory.
        CycleCase{"CheckRunsOutOfMemory", {{}, {}, "1.2.0", {}, testing::ThrowingStep::check},
                  UpdateCycleEnd::check_failed, 1, 0, {}},
        CycleCase{"InstallRunsOutOfMemory", {{}, {}, "1.2.0", {}, testing::ThrowingStep::install},
                  UpdateCycleEnd::install_failed, 1, 1, {}},
        CycleCase{"Installed",
                  {{}, {}, "1.2.0", {}},
                  UpdateCycleEnd::installed,
                  1,
                  1,
                  {"Reinicie o Quorvanta para usar a versão 1.2.0."}},
        CycleCase{"InstalledPreRelease",
                  {{}, {}, "2.0.0-rc.1+build.5", {}},
                  UpdateCycleEnd::installed,
                  1,
                  1,
                  {"Reinicie o Quorvanta para usar a versão 2.0.0-rc.1+build.5."}}),
    [](const auto& test_case) { return test_case.param.name; });

TEST(UpdateLoop, EveryCycleStartsAfreshAndTheSameReleaseIsAnnouncedAgain) {
    ProgramShell shell;
    auto plugin = std::make_unique<FakeUpdaterPlugin>(UpdateScript{{}, {}, "1.2.0", {}});
    FakeUpdaterPlugin* updater = plugin.get();
    ASSERT_TRUE(shell.handle().start_plugin(std::move(plugin)));
    std::vector<std::chrono::nanoseconds> pauses;
    std::vector<std::size_t> notifications_at_pause;
    const Pause pause = [&](std::chrono::nanoseconds d) {
        pauses.push_back(d);
        notifications_at_pause.push_back(shell.notifications->shown().size());
    };
    update_loop_turn(shell.handle(), pause);
    update_loop_turn(shell.handle(), pause);
    EXPECT_EQ(updater->log.builds, 2);
    EXPECT_EQ(updater->log.installs, 2);
    // The pause of 21,600 s begins when the cycle has ended.
    EXPECT_EQ(pauses, (std::vector<std::chrono::nanoseconds>{21'600s, 21'600s}));
    EXPECT_EQ(notifications_at_pause, (std::vector<std::size_t>{1, 2}));
}

TEST(UpdateLoop, AFailedCycleIsFollowedByTheFullPause) {
    ProgramShell shell;
    ASSERT_TRUE(shell.handle().start_plugin(std::make_unique<FakeUpdaterPlugin>(UpdateScript{{}, "offline", {}, {}})));
    std::vector<std::chrono::nanoseconds> pauses;
    update_loop_turn(shell.handle(), [&](std::chrono::nanoseconds d) { pauses.push_back(d); });
    EXPECT_EQ(pauses, (std::vector<std::chrono::nanoseconds>{21'600s}));
    EXPECT_TRUE(shell.notifications->shown().empty());
}

std::atomic<int> signals_seen = 0;
void count_signal(int) { ++signals_seen; }

TEST(SleepFull, ASignalDoesNotShortenThePause) {
    struct sigaction action{};
    action.sa_handler = count_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the sleep sees EINTR
    struct sigaction previous{};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> sleeping = false;
    std::chrono::steady_clock::duration slept{};
    std::thread sleeper([&] {
        sleeping = true;
        const auto start = std::chrono::steady_clock::now();
        sleep_full(1200ms);
        slept = std::chrono::steady_clock::now() - start;
    });
    while (!sleeping) std::this_thread::yield();
    for (int i = 0; i < 4; ++i) {
        std::this_thread::sleep_for(150ms);
        ::pthread_kill(sleeper.native_handle(), SIGUSR1);
    }
    sleeper.join();
    ::sigaction(SIGUSR1, &previous, nullptr);
    EXPECT_GE(signals_seen, 1);
    EXPECT_GE(slept, 1200ms);
    EXPECT_LT(slept, 10s);
}

}  // namespace
}  // namespace qv::program
