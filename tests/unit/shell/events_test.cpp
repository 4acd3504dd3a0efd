// Events: native listeners run inside the emission on the main thread; an
// emission from another thread is carried out by the loop.

#include <gtest/gtest.h>

#include <thread>

#include "shell_fixture.h"

namespace qv::shell {
namespace {

// Each test gets a fresh shell that grants no commands; heard collects what the listeners record,
// in the order they ran, and is read back only on the test thread.
struct Events : ::testing::Test {
    testing::TestShell shell{testing::context_granting({})};
    ShellHandle handle = shell.handle();
    std::vector<std::string> heard;
};

TEST_F(Events, ListenersOfTheEventRunInsideTheEmissionInOrder) {
    handle.listen("deep-link://new-url", [&](std::string_view p) { heard.push_back("a " + std::string(p)); });
    handle.listen("other", [&](std::string_view p) { heard.push_back("other " + std::string(p)); });
    handle.listen("deep-link://new-url", [&](std::string_view p) { heard.push_back("b " + std::string(p)); });
    // emit returns true, and the two listeners of this event run before it returns, in the order
    // they were added; the payload text reaches them unchanged, and the listener of "other" never
    // runs.
    ASSERT_TRUE(handle.emit("deep-link://new-url", R"(["quorvanta://login"])"));
    EXPECT_EQ(heard, (std::vector<std::string>{R"(a ["quorvanta://login"])", R"(b ["quorvanta://login"])"}));
}

TEST_F(Events, AnEmissionFromAnotherThreadRunsOnTheLoop) {
    std::thread::id listener_thread;
    handle.listen("e", [&](std::string_view p) {
        heard.emplace_back(p);
        listener_thread = std::this_thread::get_id();
    });
    // The worker gets its own copy of the handle. join makes sure its emission has been queued
    // before anything is checked, so the empty check below cannot pass just because the worker has
    // not run yet.
    std::thread([h = handle]() mutable { EXPECT_TRUE(h.emit("e", "from a worker")); }).join();
    // An emission from another thread does not call the listener on that thread; it only queues
    // work for the loop.
    EXPECT_TRUE(heard.empty());
    // pump runs the queued work on the test thread, which is the shell's main thread here, so the
    // listener's recorded thread must equal this one.
    shell.fake->pump();
    EXPECT_EQ(heard, std::vector<std::string>{"from a worker"});
    EXPECT_EQ(listener_thread, std::this_thread::get_id());
}

TEST_F(Events, AListenerAddedDuringAnEmissionHearsOnlyLaterOnes) {
    handle.listen("e", [&](std::string_view) {
        heard.push_back("first");
        // Added while "e" is being emitted: the expected result holds only "first", so the
        // listeners of an emission are fixed when it starts.
        handle.listen("e", [&](std::string_view) { heard.push_back("added"); });
    });
    ASSERT_TRUE(handle.emit("e", ""));
    EXPECT_EQ(heard, std::vector<std::string>{"first"});
}

TEST_F(Events, AFailingListenerDoesNotKeepTheEventFromTheOthers) {
    // The exception must not escape emit: emit still returns true, and the second listener still
    // hears the event.
    handle.listen("e", [](std::string_view) { throw std::runtime_error("x"); });
    handle.listen("e", [&](std::string_view) { heard.push_back("second"); });
    ASSERT_TRUE(handle.emit("e", ""));
    EXPECT_EQ(heard, std::vector<std::string>{"second"});
}

TEST_F(Events, AnUnlistenedHandlerHearsNothing) {
    ListenerId id = handle.listen("e", [&](std::string_view) { heard.push_back("gone"); });
    // unlisten takes the id that listen returned; after it, an emission of the same event reaches
    // no one.
    handle.core()->unlisten(id);
    ASSERT_TRUE(handle.emit("e", ""));
    EXPECT_TRUE(heard.empty());
}

TEST_F(Events, SpawnedWorkRunsOffTheMainThreadAndComesBackThroughTheLoop) {
    // Atomic because it is written on the worker thread and read on the test thread; back_on_main
    // is written only by work the loop runs on the main thread, so it can be a plain bool.
    std::atomic<bool> worker_off_main = false;
    bool back_on_main = false;
    handle.spawn([&, h = handle] {
        worker_off_main = !h.on_main_thread();
        h.run_on_main([&, h] { back_on_main = h.on_main_thread(); });
    });
    // pump_until keeps running the loop until the flag is set, and fails if it never is; the
    // worker's check has finished before run_on_main is called, so worker_off_main is settled by
    // then.
    ASSERT_TRUE(shell.fake->pump_until([&] { return back_on_main; }));
    EXPECT_TRUE(worker_off_main);
}

}  // namespace
}  // namespace qv::shell
