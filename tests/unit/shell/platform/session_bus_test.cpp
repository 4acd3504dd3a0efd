// The program's session-bus connection: a bus that takes the connection but
// never answers (a stopped or hung daemon) counts as none once the connect
// timeout has passed, nobody waits for it longer, and the attempt given up
// on keeps nothing open.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include "shell/platform/session_bus_linux.h"
#include "tests/support/silent_bus.h"

namespace qv::testing {
namespace {

using shell::platform::SessionBus;
using namespace std::chrono_literals;

TEST(SessionBus, ABusThatNeverAnswersCountsAsNoneAfterTheConnectTimeout) {
    SilentBus silent;
    // On a thread of its own, so that a connection that waits for ever fails
    // this test instead of hanging it.
    auto outcome = std::make_shared<std::promise<bool>>();
    auto connected = outcome->get_future();
    const auto asked = std::chrono::steady_clock::now();
    std::thread([outcome] { outcome->set_value(SessionBus::open() != nullptr); }).detach();
    ASSERT_EQ(connected.wait_for(SessionBus::connect_timeout + 3s), std::future_status::ready)
        << "still connecting to a bus that never answers";
    EXPECT_FALSE(connected.get());
    EXPECT_GE(std::chrono::steady_clock::now() - asked, SessionBus::connect_timeout - 100ms);
}

std::size_t open_descriptors() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

TEST(SessionBus, AttemptsGivenUpOnLeaveNoDescriptorOpen) {
    // GLib makes its shared contexts, each with a wakeup descriptor, on first
    // use; a connection refused at once has it do so before the count.
    const test_support::TempFolder nowhere{"qv-no-bus"};
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (nowhere / "bus").string()).c_str(), 1);
    ASSERT_EQ(SessionBus::open(), nullptr);
    SilentBus silent;
    const std::size_t before = open_descriptors();
    // Three at once: a connection to a bus that never answers takes the
    // whole connect timeout.
    std::vector<std::future<bool>> attempts;
    for (int i = 0; i < 3; ++i) {
        attempts.push_back(std::async(std::launch::async, [] { return SessionBus::open() != nullptr; }));
    }
    for (auto& attempt : attempts) {
        ASSERT_EQ(attempt.wait_for(SessionBus::connect_timeout + 3s), std::future_status::ready);
        EXPECT_FALSE(attempt.get());
    }
    // Each attempt's socket and main context go once its late answer has come.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (open_descriptors() > before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
    }
    // Fewer is fine: what earlier tests of this process opened may close
    // meanwhile; an attempt that leaks leaves two more.
    EXPECT_LE(open_descriptors(), before);
}

}  // namespace
}  // namespace qv::testing
