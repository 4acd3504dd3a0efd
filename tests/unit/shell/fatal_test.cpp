// The fatal report: the message alone on standard error, then abort.

#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "shell/fatal.h"

namespace qv::shell {
namespace {

TEST(FatalDeathTest, WritesTheMessageThenAborts) {
    // The threadsafe style runs the death statement in a freshly started process, which suits a
    // statement that starts threads of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The pattern is anchored at both ends, so standard error must hold the message, one newline
    // and nothing else, and the process must die of SIGABRT rather than exit.
    EXPECT_EXIT(fatal("error while running Quorvanta desktop: failed to initialize plugin `opener`: x"),
                ::testing::KilledBySignal(SIGABRT),
                "^error while running Quorvanta desktop: failed to initialize plugin `opener`: x\n$");
}

TEST(FatalDeathTest, EndsTheWholeProcessFromAnyThread) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // std::exit(0) is reached only if fatal returned on the worker and join came back; that would
    // end the process with status 0 and fail the KilledBySignal check, so the abort must end the
    // whole process.
    EXPECT_EXIT(
        {
            std::thread([] { fatal("failed to spawn thread: Resource temporarily unavailable (os error 11)"); }).join();
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGABRT), "^failed to spawn thread: Resource temporarily unavailable \\(os error 11\\)\n$");
}

}  // namespace
}  // namespace qv::shell
