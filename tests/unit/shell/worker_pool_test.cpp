// The worker pool: work runs off the caller's thread, survives a failing
// task, stops cleanly, and may be let go of by one of its own tasks.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

#include "shell/worker_pool.h"

namespace qv::shell {
namespace {

TEST(WorkerPool, RunsTasksOffTheCallersThreadAndOutlivesAFailingOne) {
    WorkerPool pool(2);
    std::promise<std::thread::id> ran_on;
    ASSERT_TRUE(pool.spawn([] { throw std::runtime_error("delivery failed"); }));
    ASSERT_TRUE(pool.spawn([&] { ran_on.set_value(std::this_thread::get_id()); }));
    auto future = ran_on.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_NE(future.get(), std::this_thread::get_id());
}

TEST(WorkerPool, ATaskQueuedWhileTheOnlyThreadIsBusyGetsAThreadOfItsOwn) {
    WorkerPool pool(2);
    std::promise<void> second_ran;
    std::promise<void> first_started;
    // The first task waits for the second: with one thread busy and one
    // task waiting, the pool's second thread must take it.
    ASSERT_TRUE(pool.spawn([&] {
        first_started.set_value();
        (void)second_ran.get_future().wait_for(std::chrono::seconds(5));
    }));
    first_started.get_future().wait();
    std::promise<void> done;
    ASSERT_TRUE(pool.spawn([&] {
        second_ran.set_value();
        done.set_value();
    }));
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(3)), std::future_status::ready);
    pool.stop();
}

TEST(WorkerPool, StopWaitsForTheRunningTaskDropsTheQueuedOnesAndRefusesMore) {
    WorkerPool pool(1);
    std::promise<void> started;
    std::promise<void> queued;
    std::atomic<int> ran = 0;
    ASSERT_TRUE(pool.spawn([&] {
        started.set_value();
        queued.get_future().wait();
        // Busy until stop() has begun: from then on the pool refuses work.
        while (pool.spawn([] {})) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ++ran;
    }));
    started.get_future().wait();
    ASSERT_TRUE(pool.spawn([&] { ran += 100; }));  // queued behind the running one
    queued.set_value();
    pool.stop();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(pool.spawn([&] { ++ran; }));
}

TEST(WorkerPool, ATaskMayLetGoOfThePoolsLastOwner) {
    auto pool = std::make_shared<WorkerPool>(1);
    std::promise<void> done;
    std::weak_ptr<WorkerPool> weak = pool;
    // The task holds the only owner; dropping it inside the task destroys the
    // pool on its own worker.
    auto holder = std::make_shared<std::shared_ptr<WorkerPool>>(pool);
    pool.reset();
    ASSERT_TRUE((*holder)->spawn([holder, &done]() mutable {
        holder->reset();
        done.set_value();
    }));
    ASSERT_EQ(done.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
    for (int i = 0; i < 500 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace qv::shell
