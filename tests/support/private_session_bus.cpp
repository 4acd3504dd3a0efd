/*
 * Runs a dbus-daemon of its own for the tests and points DBUS_SESSION_BUS_ADDRESS at it, and
 * serves the desktop notification interface on that bus. PrivateSessionBus::ensure starts the
 * daemon once per process. TestNotificationService registers an object on peer_'s connection,
 * takes the well-known name, and records each Notify call under mutex_ for wait_for to collect.
 * hold_answers makes Notify replies wait until release sends them, which the destructor also does
 * before unregistering.
 */
#include "tests/support/private_session_bus.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace qv::testing {
namespace {

// The Notify argument list here must match the format string on_method_call reads, and its single
// u result matches the (u) replies sent back.
constexpr const char* notifications_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
  </interface>
</node>)";

}  // namespace

PrivateSessionBus& PrivateSessionBus::ensure() {
    // A function-local static, so the daemon starts on the first call only and lives until the
    // process ends.
    static PrivateSessionBus bus;
    return bus;
}

PrivateSessionBus::PrivateSessionBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, capturing_stdout()) {
    // Blocks until the daemon prints its address line; an empty line means its output ended first.
    address_ = daemon_.read_line();
    if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

BusPeer open_bus_peer() {
    auto peer = shell::platform::SessionBus::open();
    if (!peer) throw std::runtime_error("cannot reach the session bus");
    return peer;
}

TestNotificationService::TestNotificationService(std::vector<std::string> capabilities)
    : capabilities_(std::move(capabilities)) {
    // Parsed once per process and shared by every service object.
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(notifications_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    // this is the user data on_method_call casts back, so the object must stay at this address
    // until it is unregistered.
    peer_->run_on_bus_thread([&] {
        registration_ = g_dbus_connection_register_object(peer_->connection(), "/org/freedesktop/Notifications",
                                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    });
    // Flag 4 tells the bus not to queue the request, so if another connection already owns the
    // name the answer is not 1 and the constructor throws.
    GVariant* reply = g_dbus_connection_call_sync(
        peer_->connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    // A failed call leaves answer at 0, which also throws below.
    guint32 answer = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
    }
    if (answer != 1 /* primary owner */) throw std::runtime_error("cannot own org.freedesktop.Notifications");
}

TestNotificationService::~TestNotificationService() {
    // Held replies go out first, so no Notify caller is left without an answer.
    release();
    peer_->run_on_bus_thread([&] { g_dbus_connection_unregister_object(peer_->connection(), registration_); });
}

void TestNotificationService::hold_answers() {
    const std::lock_guard lock(mutex_);
    // Notify calls are still recorded at once; only their replies wait in held_.
    holding_ = true;
}

void TestNotificationService::release() {
    std::vector<GDBusMethodInvocation*> held;
    {
        const std::lock_guard lock(mutex_);
        holding_ = false;
        // The held invocations are taken under the lock and answered outside it, on the bus
        // thread, each with id 1.
        held.swap(held_);
    }
    peer_->run_on_bus_thread([&] {
        for (auto* invocation : held) g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    });
}

std::vector<ReceivedNotification> TestNotificationService::wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // Waits at most ten seconds and then returns whatever arrived, possibly fewer than count, so
    // callers check the size.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= count; });
    return received_;
}

std::size_t TestNotificationService::received_count() {
    const std::lock_guard lock(mutex_);
    return received_.size();
}

void TestNotificationService::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                             const gchar* method, GVariant* parameters,
                                             GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<TestNotificationService*>(self);
    // Any method other than the two named here is read as Notify, the only other method the node
    // data declares.
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& capability : service->capabilities_) g_variant_builder_add(&list, "s", capability.c_str());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
        return;
    }
    if (g_strcmp0(method, "GetServerInformation") == 0) {
        // Name, vendor, version and specification version, in the order the notification interface
        // defines.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "qv", "1", "1.2"));
        return;
    }
    ReceivedNotification received;
    const gchar *app_name = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The & forms borrow strings from parameters, so they are copied into received before
    // returning; the two iterators are owned and freed below.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", &app_name, &received.replaces_id, &icon, &summary, &body,
                  &actions, &hints, &received.expire_timeout);
    received.app_name = app_name;
    received.app_icon = icon;
    received.summary = summary;
    received.body = body;
    const gchar* action = nullptr;
    while (g_variant_iter_loop(actions, "&s", &action)) received.actions.emplace_back(action);
    const gchar* key = nullptr;
    GVariant* value = nullptr;
    // Only string-valued hints are kept; g_variant_iter_loop releases each value on the next
    // round.
    while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            received.string_hints[key] = g_variant_get_string(value, nullptr);
        }
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);

    // Pushed and signalled under mutex_, the lock wait_for sleeps on, so a waiter cannot miss the
    // new record.
    const std::lock_guard lock(service->mutex_);
    service->received_.push_back(std::move(received));
    service->changed_.notify_all();
    // A held invocation stays unanswered until release; otherwise the reply is sent at once with
    // id 1.
    if (service->holding_) {
        service->held_.push_back(invocation);
    } else {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    }
}

}  // namespace qv::testing
