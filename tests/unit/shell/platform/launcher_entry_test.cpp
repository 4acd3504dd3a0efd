// The badge: launcher-entry signals and queries on a private session bus.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

#include "tests/support/private_session_bus.h"
#include "tests/support/silent_bus.h"
#include "shell/platform/launcher_entry_linux.h"

namespace qv::testing {
namespace {

using shell::platform::LauncherEntry;
using namespace std::chrono_literals;

// Sets the badge, then runs this thread's main context, where the outcome
// comes, until it has come.
Result<void> set_count(LauncherEntry& entry, std::optional<std::int64_t> count) {
    // Filled in by the callback, which runs on this thread's main context and not inside
    // set_count.
    std::optional<Result<void>> outcome;
    entry.set_count(count, [&](Result<void> set) { outcome = std::move(set); });
    // The connect timeout plus a margin, so even a connection that is given up on still delivers
    // its failed outcome before the wait ends.
    const auto deadline = std::chrono::steady_clock::now() + shell::platform::SessionBus::connect_timeout + 5s;
    while (!outcome && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    // With no outcome by the deadline, a failed result with the text "no outcome" is returned
    // instead.
    return outcome.value_or(fail("no outcome"));
}

// What one Update signal or one Query reply carried; sender and path are filled in only for
// signals.
struct EntryState {
    std::string sender;
    std::string path;
    std::string app_uri;
    std::optional<std::int64_t> count;  // present only when sent as an int64
    // Present only when sent as a boolean.
    std::optional<bool> count_visible;
};

// Reads a (sa{sv}) value. Properties other than count and count-visible, and those two when sent
// with another type, are skipped and stay empty.
EntryState read_entry_state(GVariant* parameters) {
    EntryState state;
    const gchar* app_uri = nullptr;
    GVariantIter* properties = nullptr;
    // &s borrows the string from parameters, so it is copied into state before parameters can go
    // away.
    g_variant_get(parameters, "(&sa{sv})", &app_uri, &properties);
    state.app_uri = app_uri;
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // g_variant_iter_loop frees the previous key and value on each step, so the body does not
    // unref value; the iterator itself is freed after the loop.
    while (g_variant_iter_loop(properties, "{&sv}", &key, &value)) {
        if (g_strcmp0(key, "count") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_INT64)) {
            state.count = g_variant_get_int64(value);
        }
        if (g_strcmp0(key, "count-visible") == 0 && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN)) {
            state.count_visible = g_variant_get_boolean(value) != FALSE;
        }
    }
    g_variant_iter_free(properties);
    return state;
}

// A dock: listens to every launcher-entry update on the bus.
class TestDock {
public:
    // Subscribes on the peer's bus thread to Update signals from any sender and any path, with
    // this dock as the callback's data.
    TestDock() {
        peer_->run_on_bus_thread([&] {
            subscription_ = g_dbus_connection_signal_subscribe(
                peer_->connection(), nullptr, "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr,
                G_DBUS_SIGNAL_FLAGS_NONE, on_update, this, nullptr);
        });
        // A round trip to the bus, so the match rule is in place before the test sends.
        GVariant* reply = g_dbus_connection_call_sync(peer_->connection(), "org.freedesktop.DBus",
                                                      "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
                                                      nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
        // Only the round trip matters, so the reply is dropped; a failed call leaves it null.
        if (reply != nullptr) g_variant_unref(reply);
    }
    ~TestDock() {
        // Unsubscribes on the same bus thread; peer_ is a member and is destroyed only after this
        // body has run, so its connection is still open here.
        peer_->run_on_bus_thread([&] { g_dbus_connection_signal_unsubscribe(peer_->connection(), subscription_); });
    }

    // Waits up to 10 seconds and returns a copy of what has come, which may hold fewer updates
    // than asked for; callers check the size.
    std::vector<EntryState> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return updates_.size() >= count; });
        return updates_;
    }

    // The entry's answer to "Query", asked as a dock that starts later would.
    std::optional<EntryState> query(const EntryState& from) {
        // Asks the sender's unique name at the path from an earlier Update, expects a (sa{sv})
        // reply and waits up to 5 seconds; any failure gives nullopt.
        GVariant* reply = g_dbus_connection_call_sync(
            peer_->connection(), from.sender.c_str(), from.path.c_str(), "com.canonical.Unity.LauncherEntry", "Query",
            nullptr, G_VARIANT_TYPE("(sa{sv})"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply == nullptr) return std::nullopt;
        auto state = read_entry_state(reply);
        g_variant_unref(reply);
        return state;
    }

private:
    // Runs on the bus thread, so updates_ is changed only under the lock that wait_for also takes
    // from the test thread.
    static void on_update(GDBusConnection*, const gchar* sender, const gchar* path, const gchar*, const gchar*,
                          GVariant* parameters, gpointer self) {
        auto* dock = static_cast<TestDock*>(self);
        auto state = read_entry_state(parameters);
        state.sender = sender;
        state.path = path;
        const std::lock_guard lock(dock->mutex_);
        dock->updates_.push_back(std::move(state));
        dock->changed_.notify_all();
    }

    // Declared first, so it is built before the subscription is made and destroyed after the other
    // members.
    BusPeer peer_ = open_bus_peer();
    guint subscription_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<EntryState> updates_;
};

class Badge : public ::testing::Test {
protected:
    // Makes sure a private session bus is there before each test.
    void SetUp() override { PrivateSessionBus::ensure(); }
};

TEST_F(Badge, EveryChangeIsSignalledWithCountAndVisibility) {
    TestDock dock;
    LauncherEntry entry("com.quorvanta.desktop.test");
    struct Step {
        std::optional<std::int64_t> count;
        std::int64_t sent_count;
        bool visible;
    };
    // Each step is the requested count, then the count and visibility expected on the bus: no
    // count sends 0 with visibility false, and 999 goes out unchanged.
    const Step steps[] = {{12, 12, true}, {999, 999, true}, {std::nullopt, 0, false}, {1, 1, true}};
    // Each update waits for its own outcome before the next is made, so the signals must arrive in
    // step order.
    for (const auto& step : steps) ASSERT_TRUE(set_count(entry, step.count));

    const auto updates = dock.wait_for(std::size(steps));
    ASSERT_EQ(updates.size(), std::size(steps));
    for (std::size_t i = 0; i < updates.size(); ++i) {
        SCOPED_TRACE(i);
        // The app URI is the given id with a .desktop suffix under the application scheme.
        EXPECT_EQ(updates[i].app_uri, "application://com.quorvanta.desktop.test.desktop");
        EXPECT_EQ(updates[i].count, steps[i].sent_count);
        EXPECT_EQ(updates[i].count_visible, steps[i].visible);
    }
}

TEST_F(Badge, ADockThatAsksLaterLearnsTheCurrentState) {
    TestDock dock;
    LauncherEntry entry("com.quorvanta.desktop.test");
    ASSERT_TRUE(set_count(entry, 5));
    const auto first = dock.wait_for(1);
    ASSERT_EQ(first.size(), 1u);

    // A dock that starts later learns the state by asking the sender and path seen in the first
    // signal.
    auto answer = dock.query(first[0]);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->app_uri, "application://com.quorvanta.desktop.test.desktop");
    EXPECT_EQ(answer->count, 5);
    EXPECT_EQ(answer->count_visible, true);

    // Clearing the badge keeps the entry answering Query, now with visibility false.
    ASSERT_TRUE(set_count(entry, std::nullopt));
    answer = dock.query(first[0]);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->count_visible, false);
}

// The caller never waits for the connection: the outcome comes once the
// connection has been given up on. Updates waiting for it are bounded.
TEST_F(Badge, UpdatesWhileTheBusDoesNotAnswerReturnAtOnceAndFailAfterTheConnectTimeout) {
    // Kept alive for the whole test; with the bus not answering, the entry's connection cannot
    // complete.
    SilentBus silent;
    LauncherEntry entry("com.quorvanta.desktop.test");
    // One slot more than max_updates_waiting: the last call goes past the bound.
    std::vector<std::optional<Result<void>>> outcomes(LauncherEntry::max_updates_waiting + 1);
    const auto asked = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        // Each call returns at once, with no outcome yet unless it is refused.
        entry.set_count(static_cast<std::int64_t>(i),
                        [&outcomes, i](Result<void> set) { outcomes[i] = std::move(set); });
    }
    // All of the calls together take under 100 ms, so none of them waited for the connection.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 100ms);
    ASSERT_TRUE(outcomes.back().has_value()) << "one update past the bound is refused at once";
    ASSERT_FALSE(*outcomes.back());
    EXPECT_EQ(outcomes.back()->error(), "too many badge updates are waiting for the session bus");
    // Drops the refused one; every remaining slot should still be waiting.
    outcomes.pop_back();
    // The first update is still waiting, not refused.
    EXPECT_FALSE(outcomes.front().has_value());

    const auto all = [&] { return std::ranges::all_of(outcomes, [](const auto& o) { return o.has_value(); }); };
    // The connect timeout plus a margin, counted from when the updates were asked for.
    const auto deadline = asked + shell::platform::SessionBus::connect_timeout + 3s;
    while (!all() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    ASSERT_TRUE(all()) << "no outcome after the connect timeout";
    // The outcomes come no earlier than the connect timeout, with 100 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - asked, shell::platform::SessionBus::connect_timeout - 100ms);
    for (const auto& outcome : outcomes) {
        ASSERT_FALSE(*outcome);
        // Every update that was waiting fails with the same text.
        EXPECT_EQ(outcome->error(), "no session bus");
    }
}

}  // namespace
}  // namespace qv::testing
