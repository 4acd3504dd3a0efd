// What starting the system's open tool costs the thread that asks: handed to
// the starter thread (as the opener does), against starting it on the
// asking thread itself. Run under taskset -c 0,1 to see a busy two-core
// machine's share.

#include <benchmark/benchmark.h>

#include <glib.h>
#include <sys/wait.h>

#include <chrono>
#include <optional>

#include "shell/platform/child_watch.h"
#include "shell/platform/process_launcher.h"

namespace {

using qv::shell::platform::ChildLaunch;
using qv::shell::platform::ChildOutcome;

const ChildLaunch tool{{"true"}};

void StartHandedToTheStarter(benchmark::State& state) {
    for (auto _ : state) {
        std::optional<bool> ended;
        qv::shell::platform::start_watched_child(tool, std::chrono::milliseconds(5000),
                                                 [&](qv::Result<ChildOutcome> outcome) { ended = bool(outcome); });
        state.PauseTiming();
        while (!ended) g_main_context_iteration(nullptr, TRUE);
        if (!*ended) state.SkipWithError("the tool did not start");
        state.ResumeTiming();
    }
}
BENCHMARK(StartHandedToTheStarter)->Unit(benchmark::kMicrosecond);

void StartOnTheAskingThread(benchmark::State& state) {
    for (auto _ : state) {
        auto pid = qv::shell::platform::start_child_unreaped(tool);
        state.PauseTiming();
        if (!pid) {
            state.SkipWithError("the tool did not start");
            break;
        }
        int status = 0;
        ::waitpid(*pid, &status, 0);
        state.ResumeTiming();
    }
}
BENCHMARK(StartOnTheAskingThread)->Unit(benchmark::kMicrosecond);

}  // namespace
