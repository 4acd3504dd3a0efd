// Threads as the platform makes them: their names and their stack sizes.

#include <gtest/gtest.h>

#include <pthread.h>

#include <system_error>
#include <string>
#include <thread>

#include "shell/platform/thread_name.h"
#include "shell/platform/thread_with_stack.h"

namespace qv::shell::platform {
namespace {

// Checks the platform's thread helpers from inside the threads they make. name_this_thread is read
// back through pthread_getname_np on a fresh std::thread. run_on_thread_with_stack is asked for a
// stack size, and its body reads the size its own thread really got. A request too large to
// satisfy must come back as a system_category error with the body never run.
std::string name_of_this_thread() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Linux keeps at most 15 bytes of name plus the terminating NUL, so a 15-byte name survives whole
// and a 26-byte one keeps only its first 15.
TEST(ThreadName, KeepsANameTheSystemHoldsAndCutsALongerOne) {
    struct Case {
        const char* given;
        const char* kept;
    };
    const Case cases[] = {
        {"qv-worker", "qv-worker"},
        {"fifteen-bytes-x", "fifteen-bytes-x"},
        {"a-name-longer-than-fifteen", "a-name-longer-t"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        std::string kept;
        // Each case names a fresh thread, so no case renames the test runner's thread or reads a
        // name left by an earlier case.
        std::thread([&] {
            name_this_thread(c.given);
            kept = name_of_this_thread();
        }).join();
        EXPECT_EQ(kept, c.kept);
    }
}

TEST(ThreadWithStack, RunsTheBodyOnAThreadWithTheStackAskedFor) {
    constexpr std::size_t stack_size = 8 * 1024 * 1024;
    const pthread_t caller = pthread_self();
    bool ran = false;
    std::size_t got = 0;
    const std::error_code error = run_on_thread_with_stack(stack_size, [&] {
        ran = true;
        EXPECT_FALSE(pthread_equal(pthread_self(), caller));
        pthread_attr_t attributes;
        // A failing ASSERT here returns only from the body, not from the test, so the checks after
        // the call still run.
        ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
        pthread_attr_getstacksize(&attributes, &got);
        pthread_attr_destroy(&attributes);
    });
    EXPECT_FALSE(error) << error.message();
    EXPECT_TRUE(ran) << "the call returns once the body has run";
    // The system may round a stack size up, so only a lower bound is checked.
    EXPECT_GE(got, stack_size);
}

TEST(ThreadWithStack, ReportsTheSystemsErrorAndRunsNothingWhenNoThreadCanBeMade) {
    bool ran = false;
    // 2^62 bytes is so large that making the thread fails, which is the path under test.
    const std::error_code error = run_on_thread_with_stack(std::size_t(1) << 62, [&] { ran = true; });
    EXPECT_TRUE(error);
    EXPECT_EQ(error.category(), std::system_category());
    EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qv::shell::platform
