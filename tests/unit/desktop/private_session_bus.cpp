/*
 * A dbus-daemon started once per process becomes the session bus, and each BusPeer opens its own
 * connection whose main loop runs on a dedicated thread. BusPeer::run hands work to that thread
 * and blocks until it finishes, so registration and replies happen on the thread where GLib
 * dispatches the peer's calls. TestNotificationService registers the notification interface
 * through a peer and claims the well-known name. On each Notify it records the call under a mutex
 * and wakes wait_for, while hold_answers and release let a test leave calls unanswered and answer
 * them later from the loop thread.
 */
#include "private_session_bus.h"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace qv::testing {
namespace {

gpointer run_loop(gpointer loop) {
    GMainContext* context = g_main_loop_get_context(static_cast<GMainLoop*>(loop));
    // Making the peer's context thread-default here attaches sources created while the loop runs
    // to it, rather than to the global default context.
    g_main_context_push_thread_default(context);
    g_main_loop_run(static_cast<GMainLoop*>(loop));
    g_main_context_pop_thread_default(context);
    return nullptr;
}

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

// The daemon starts on the first call and lives until the process exits; later calls return the
// same object.
PrivateSessionBus& PrivateSessionBus::ensure() {
    static PrivateSessionBus bus;
    return bus;
}

PrivateSessionBus::PrivateSessionBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, capturing_stdout()) {
    // --print-address=1 makes the daemon write its address as a line on standard output. An empty
    // line means it gave none, and the constructor throws.
    address_ = daemon_.read_line();
    if (address_.empty()) throw std::runtime_error("dbus-daemon gave no address");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
}

BusPeer::BusPeer() {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    // The address is resolved from DBUS_SESSION_BUS_ADDRESS, which the private bus set. The
    // message-bus flag makes the connection register with the daemon so it can own names.
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_free(address);
    g_main_context_pop_thread_default(context_);
    if (connection_ == nullptr) throw std::runtime_error("cannot reach the session bus");
    thread_ = g_thread_new("bus-peer", run_loop, loop_);
}

BusPeer::~BusPeer() {
    // The loop is stopped and its thread joined before the connection closes, so no callback runs
    // on a connection being torn down.
    g_main_loop_quit(loop_);
    g_thread_join(thread_);
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void BusPeer::run(const std::function<void()>& task) {
    struct Job {
        const std::function<void()>* task;
        std::mutex mutex;
        std::condition_variable done_signal;
        bool done = false;
    } job{&task, {}, {}, false};
    g_main_context_invoke(
        context_,
        [](gpointer data) -> gboolean {
            auto* j = static_cast<Job*>(data);
            (*j->task)();
            // done is set under the mutex so the waiter cannot check it and then miss the
            // notification.
            const std::lock_guard lock(j->mutex);
            j->done = true;
            j->done_signal.notify_one();
            return G_SOURCE_REMOVE;
        },
        &job);
    std::unique_lock lock(job.mutex);
    job.done_signal.wait(lock, [&] { return job.done; });
}

TestNotificationService::TestNotificationService(std::vector<std::string> capabilities)
    : capabilities_(std::move(capabilities)) {
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(notifications_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
    // GDBus dispatches a registered object's calls in the thread-default context of the
    // registering thread. Registering inside run therefore sends every call to the peer's loop
    // thread.
    peer_.run([&] {
        registration_ = g_dbus_connection_register_object(peer_.connection(), "/org/freedesktop/Notifications",
                                                          node->interfaces[0], &vtable, this, nullptr, nullptr);
    });
    // Made from the test thread. With queueing refused, a name still held by another service
    // yields a refusal, and the constructor throws instead of waiting.
    GVariant* reply = g_dbus_connection_call_sync(
        peer_.connection(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    guint32 answer = 0;
    if (reply != nullptr) {
        g_variant_get(reply, "(u)", &answer);
        g_variant_unref(reply);
    }
    if (answer != 1 /* primary owner */) throw std::runtime_error("cannot own org.freedesktop.Notifications");
}

TestNotificationService::~TestNotificationService() {
    release();
    peer_.run([&] { g_dbus_connection_unregister_object(peer_.connection(), registration_); });
}

void TestNotificationService::hold_answers() {
    const std::lock_guard lock(mutex_);
    holding_ = true;
}

void TestNotificationService::release() {
    std::vector<GDBusMethodInvocation*> held;
    {
        const std::lock_guard lock(mutex_);
        holding_ = false;
        // Swapped out under the lock and answered outside it. on_method_call takes mutex_ on the
        // loop thread, so holding mutex_ across run would deadlock.
        held.swap(held_);
    }
    peer_.run([&] {
        for (auto* invocation : held) g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    });
}

std::vector<ReceivedNotification> TestNotificationService::wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups. After ten seconds, the copy returned may hold
    // fewer than count entries.
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= count; });
    return received_;
}

void TestNotificationService::on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                             const gchar* method, GVariant* parameters,
                                             GDBusMethodInvocation* invocation, gpointer self) {
    auto* service = static_cast<TestNotificationService*>(self);
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        GVariantBuilder list;
        g_variant_builder_init(&list, G_VARIANT_TYPE("as"));
        for (const auto& capability : service->capabilities_) g_variant_builder_add(&list, "s", capability.c_str());
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(as)", &list));
        return;
    }
    if (g_strcmp0(method, "GetServerInformation") == 0) {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "test", "qv", "1", "1.2"));
        return;
    }
    // Only three methods are declared in the interface, so a call that is neither of the two above
    // is Notify.
    ReceivedNotification received;
    const gchar *app_name = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The & formats borrow strings from parameters; they are copied into the record before the
    // invocation is answered.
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
    while (g_variant_iter_loop(hints, "{&sv}", &key, &value)) {
        // Only string-typed hints are kept; hints of other types are dropped.
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            received.string_hints[key] = g_variant_get_string(value, nullptr);
        }
    }
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);

    // Recording and the holding check share one lock, so a release either finds this call in held_
    // or the call is answered here.
    const std::lock_guard lock(service->mutex_);
    service->received_.push_back(std::move(received));
    service->changed_.notify_all();
    if (service->holding_) {
        service->held_.push_back(invocation);
    } else {
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 1u));
    }
}

}  // namespace qv::testing
