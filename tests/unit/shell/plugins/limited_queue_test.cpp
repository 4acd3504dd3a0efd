// A few tasks at a time, the rest waiting in order, a bounded wait.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/plugins/limited_queue.h"

namespace qv::testing {
namespace {

using shell::plugins::LimitedQueue;

// Tasks that note when they start and keep their Finished for the test.
struct Recorder {
    std::vector<int> started;
    std::vector<LimitedQueue::Finished> finish;

    LimitedQueue::Task task(int number) {
        return [this, number](LimitedQueue::Finished finished) {
            started.push_back(number);
            finish.push_back(std::move(finished));
        };
    }
};

TEST(LimitedQueue, RunsUpToItsLimitAndStartsTheOthersInOrderAsEachFinishes) {
    LimitedQueue queue(2, 10);
    Recorder recorder;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(queue.submit(recorder.task(i)));
    EXPECT_EQ(recorder.started, (std::vector<int>{0, 1}));
    EXPECT_EQ(queue.running(), 2u);
    EXPECT_EQ(queue.waiting(), 3u);

    recorder.finish[1]();
    EXPECT_EQ(recorder.started, (std::vector<int>{0, 1, 2}));
    recorder.finish[1]();  // a second call counts for nothing
    EXPECT_EQ(recorder.started, (std::vector<int>{0, 1, 2}));
    recorder.finish[0]();
    recorder.finish[2]();
    EXPECT_EQ(recorder.started, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(queue.waiting(), 0u);
}

TEST(LimitedQueue, RefusesATaskPastItsWaitingBoundUntilOneFinishes) {
    LimitedQueue queue(1, 2);
    Recorder recorder;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.submit(recorder.task(i)));
    EXPECT_FALSE(queue.submit(recorder.task(3)));
    recorder.finish[0]();
    EXPECT_TRUE(queue.submit(recorder.task(4)));
    recorder.finish[1]();
    recorder.finish[2]();
    EXPECT_EQ(recorder.started, (std::vector<int>{0, 1, 2, 4}));
}

// Many tasks that finish inside their own start: each starts the next from
// the queue's loop, not from deeper in the stack.
TEST(LimitedQueue, TasksThatFinishAtOnceAllRunInOrder) {
    constexpr int count = 100000;
    LimitedQueue queue(1, count);
    std::vector<int> started;
    Recorder held;
    ASSERT_TRUE(queue.submit(held.task(-1)));  // keeps the others waiting
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(queue.submit([&started, i](const LimitedQueue::Finished& finished) {
            started.push_back(i);
            finished();
        }));
    }
    held.finish[0]();
    ASSERT_EQ(started.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) ASSERT_EQ(started[static_cast<std::size_t>(i)], i);
    EXPECT_EQ(queue.running(), 0u);
}

TEST(LimitedQueue, WhatWaitsGoesWithTheQueueAndALateFinishIsHarmless) {
    Recorder recorder;
    {
        LimitedQueue queue(1, 5);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(queue.submit(recorder.task(i)));
    }
    recorder.finish[0]();
    EXPECT_EQ(recorder.started, (std::vector<int>{0}));
}

}  // namespace
}  // namespace qv::testing
