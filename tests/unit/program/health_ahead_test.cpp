// The start-up health check sent ahead: its answer is taken once, for the
// base it was sent for; everything else asks anew.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "src/health_ahead.h"

namespace qv::program {
namespace {

// Checks HealthAhead, which wraps a health check function. send(base, done) runs the check ahead
// of time and calls done afterwards. answer(base) returns that stored result once if the base
// matches, and otherwise runs the check itself. CountingCheck counts calls and lets a test flip
// the result between calls, which tells a stored answer apart from a fresh one.
Url base_url(const std::string& text) { return Url::parse(text).value(); }

// The fields are atomic because the check sent ahead may run on another thread while the test
// reads them.
struct CountingCheck {
    std::atomic<int> calls = 0;
    std::atomic<bool> healthy = true;
    // The returned function captures this, so the CountingCheck must outlive the HealthAhead using
    // it; each test declares it first for that reason.
    std::function<bool(const Url&)> check() {
        return [this](const Url&) {
            ++calls;
            return healthy.load();
        };
    }
};

TEST(HealthAhead, TheAnswerSentAheadIsTakenOnceForItsBase) {
    struct Case {
        const char* name;
        bool healthy;
    };
    // Running both results shows that the stored value itself is returned, not a default.
    for (const Case& c : {Case{"healthy", true}, Case{"unhealthy", false}}) {
        SCOPED_TRACE(c.name);
        CountingCheck counting;
        counting.healthy = c.healthy;
        HealthAhead health(counting.check());
        std::promise<int> answered;
        // The callback records the call count when it runs, so a value of 1 proves the check
        // finished before it.
        health.send(base_url("https://service.example"), [&] { answered.set_value(counting.calls.load()); });
        auto kept = answered.get_future();
        // The bounded wait makes a callback that never runs fail the test instead of hanging it.
        ASSERT_EQ(kept.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(kept.get(), 1) << "`answered` runs after the check";

        EXPECT_EQ(health.answer(base_url("https://service.example")), c.healthy);
        EXPECT_EQ(counting.calls, 1) << "the answer sent ahead is taken, not asked again";

        // Taken once: the next question goes to the service again.
        counting.healthy = !c.healthy;
        EXPECT_EQ(health.answer(base_url("https://service.example")), !c.healthy);
        EXPECT_EQ(counting.calls, 2);
    }
}

TEST(HealthAhead, AnotherBaseIsAskedItself) {
    CountingCheck counting;
    HealthAhead health(counting.check());
    std::promise<void> answered;
    health.send(base_url("https://service.example"), [&] { answered.set_value(); });
    answered.get_future().wait();
    counting.healthy = false;
    EXPECT_FALSE(health.answer(base_url("https://other.example")));
    EXPECT_EQ(counting.calls, 2);
    // The check now returns false, so a true answer can only be the one stored for this base; the
    // other base did not consume it.
    EXPECT_TRUE(health.answer(base_url("https://service.example"))) << "the answer kept for its own base";
    EXPECT_EQ(counting.calls, 2);
}

TEST(HealthAhead, WithoutASendEveryAnswerAsks) {
    CountingCheck counting;
    HealthAhead health(counting.check());
    EXPECT_TRUE(health.answer(base_url("https://service.example")));
    EXPECT_TRUE(health.answer(base_url("https://service.example")));
    EXPECT_EQ(counting.calls, 2);
}

}  // namespace
}  // namespace qv::program
