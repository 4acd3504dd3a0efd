#pragma once
// A private D-Bus session bus for the tests of one test program, and test
// peers on it: a second connection with its own dispatch thread, and a
// notification service that records what it is sent.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "tests/support/child_process_runner.h"
#include "shell/platform/session_bus_linux.h"

namespace qv::testing {

// Starts dbus-daemon and points DBUS_SESSION_BUS_ADDRESS at it.
class PrivateSessionBus {
public:
    // The one bus of this test program, started on first use and ended when
    // the program ends.
    static PrivateSessionBus& ensure();

    PrivateSessionBus();
    const std::string& address() const { return address_; }

private:
    Child daemon_;
    std::string address_;
};

// A connection of its own to the session bus, dispatched on its own thread.
using BusPeer = std::shared_ptr<shell::platform::SessionBus>;
BusPeer open_bus_peer();

struct ReceivedNotification {
    std::string app_name;
    std::uint32_t replaces_id = 0;
    std::string app_icon;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;
    std::map<std::string, std::string> string_hints;
    std::int32_t expire_timeout = 0;
};

// org.freedesktop.Notifications with the given capabilities.
class TestNotificationService {
public:
    explicit TestNotificationService(std::vector<std::string> capabilities);
    ~TestNotificationService();

    // Notify calls get their answer only after release().
    void hold_answers();
    void release();
    // Waits up to 10 s for `count` notifications.
    std::vector<ReceivedNotification> wait_for(std::size_t count);
    // How many notifications have arrived so far.
    std::size_t received_count();

private:
    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);

    std::vector<std::string> capabilities_;
    BusPeer peer_ = open_bus_peer();
    guint registration_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedNotification> received_;
    bool holding_ = false;
    std::vector<GDBusMethodInvocation*> held_;
};

}  // namespace qv::testing
