/*
 * Shows the application's badge count through the launcher-entry interface on the session bus. A
 * LauncherEntry owns a shared State holding the count, the URI and object path, and the current
 * export; the constructor and each set_count ask for the bus asynchronously and work in its
 * callback. Each update first exports the object on that connection if it is not there yet, then
 * emits an "Update" signal built from the count current at that moment. A dock's "Query" is
 * answered from the same count through a weak reference, and the destructor withdraws the export.
 */
#include "shell/platform/launcher_entry_linux.h"

#include <gio/gio.h>

#include <atomic>
#include <mutex>

#include "base/text/ascii.h"
#include "shell/platform/desktop_entry_linux.h"
#include "shell/platform/session_bus_linux.h"

namespace qv::shell::platform {
namespace {

constexpr const char* entry_interface = "com.canonical.Unity.LauncherEntry";

// Query answers with the same (app URI, properties) pair that Update carries, so both are built by
// update_parameters.
constexpr const char* introspection_xml = R"(<node>
  <interface name="com.canonical.Unity.LauncherEntry">
    <method name="Query">
      <arg type="s" name="app_uri" direction="out"/>
      <arg type="a{sv}" name="properties" direction="out"/>
    </method>
    <signal name="Update">
      <arg type="s" name="app_uri"/>
      <arg type="a{sv}" name="properties"/>
    </signal>
  </interface>
</node>)";

GDBusInterfaceInfo* entry_interface_info() {
    // Parsed once and kept for the process's life; the interface info is the first, and only,
    // interface in the XML.
    static GDBusNodeInfo* const node = g_dbus_node_info_new_for_xml(introspection_xml, nullptr);
    return node->interfaces[0];
}

// Object-path elements hold only [A-Za-z0-9_].
std::string object_path_for(std::string_view desktop_entry) {
    std::string path = "/com/canonical/unity/launcherentry/";
    // An empty name gives ".../app"; otherwise each character outside [A-Za-z0-9] becomes "_", so
    // "org.qv.App" gives ".../org_qv_App".
    if (desktop_entry.empty()) return path + "app";
    for (const char c : desktop_entry) {
        path += text::is_ascii_alphanumeric(c) ? c : '_';
    }
    return path;
}

}  // namespace

std::string launcher_entry_app_uri(std::string_view desktop_entry) {
    return "application://" + std::string(desktop_entry) + ".desktop";
}

struct LauncherEntry::State {
    std::string app_uri;
    std::string object_path;

    std::mutex count_mutex;
    std::optional<std::int64_t> count;

    // Counts set_count calls whose bus callback has not run yet; set_count refuses new ones beyond
    // max_updates_waiting.
    std::atomic<std::size_t> updates_waiting = 0;  // for the connection

    std::mutex export_mutex;
    std::shared_ptr<SessionBus> bus;  // the connection the entry is exported on
    // Zero while nothing is registered on `bus`.
    guint registration = 0;

    // (app URI, {"count": x, "count-visible": b}); none shows nothing.
    GVariant* update_parameters() {
        const std::lock_guard lock(count_mutex);
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        // A hidden count still goes out, as 0 with "count-visible" false.
        g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
        g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
        return g_variant_new("(sa{sv})", app_uri.c_str(), &properties);
    }

    static void on_method_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                               GVariant*, GDBusMethodInvocation* invocation, gpointer user_data) {
        // The registration holds only a weak reference, so it never keeps State alive; once State
        // is gone, Query is answered as an unknown method.
        const auto state = static_cast<std::weak_ptr<State>*>(user_data)->lock();
        if (!state || g_strcmp0(method, "Query") != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                                       "unknown method");
            return;
        }
        g_dbus_method_invocation_return_value(invocation, state->update_parameters());
    }

    static void free_user_data(gpointer user_data) { delete static_cast<std::weak_ptr<State>*>(user_data); }

    // Exports the entry on `current`, the program's session-bus connection,
    // unless it is there already.
    void export_on(const std::shared_ptr<State>& self, const std::shared_ptr<SessionBus>& current) {
        const std::lock_guard lock(export_mutex);
        // The same connection keeps its registration; a new one first drops the registration on
        // the old.
        if (current == bus) return;
        unexport();
        bus = current;
        static const GDBusInterfaceVTable vtable = {on_method_call, nullptr, nullptr, {}};
        // The registration gets its own heap copy of the weak reference, which free_user_data
        // deletes when GLib drops the registration.
        bus->run_on_bus_thread([&] {
            registration = g_dbus_connection_register_object(
                bus->connection(), object_path.c_str(), entry_interface_info(), &vtable,
                new std::weak_ptr<State>(self), free_user_data, nullptr);
        });
    }

    // Sends the current count to the docks on `current`.
    Result<void> send_update(const std::shared_ptr<State>& self, const std::shared_ptr<SessionBus>& current) {
        // A null connection means the bus could not be reached.
        if (!current) return fail("no session bus");
        // Exporting here as well covers a connection that differs from the one the constructor's
        // callback saw.
        export_on(self, current);
        GError* error = nullptr;
        if (!g_dbus_connection_emit_signal(current->connection(), nullptr, object_path.c_str(), entry_interface,
                                           "Update", update_parameters(), &error)) {
            std::string message = error->message;
            g_error_free(error);
            return fail(std::move(message));
        }
        return {};
    }

    void unexport() {
        // Whether or not anything was registered, the entry afterwards counts as exported nowhere.
        if (bus && registration != 0) {
            bus->run_on_bus_thread([&] { g_dbus_connection_unregister_object(bus->connection(), registration); });
        }
        registration = 0;
        bus.reset();
    }
};

LauncherEntry::LauncherEntry(std::string desktop_entry) : state_(std::make_shared<State>()) {
    state_->app_uri = launcher_entry_app_uri(desktop_entry);
    state_->object_path = object_path_for(desktop_entry);
    // Exported once the connection is there, made meanwhile without waiting
    // for it: a dock may ask before the first count is set.
    SessionBus::get_async([weak = std::weak_ptr<State>(state_)](const std::shared_ptr<SessionBus>& bus) {
        if (auto state = weak.lock(); state && bus) state->export_on(state, bus);
    });
}

LauncherEntry::~LauncherEntry() {
    // Update callbacks hold State past this object's life, so the lock keeps this unexport from
    // interleaving with their export_on.
    const std::lock_guard lock(state_->export_mutex);
    state_->unexport();
}

void LauncherEntry::set_count(std::optional<std::int64_t> count, BadgeSet set) {
    // Incremented before the check: with 64 updates waiting, the 65th is taken back and fails at
    // once without touching the count.
    if (++state_->updates_waiting > max_updates_waiting) {
        --state_->updates_waiting;
        return set(fail("too many badge updates are waiting for the session bus"));
    }
    {
        const std::lock_guard lock(state_->count_mutex);
        state_->count = count;
    }
    // Each update sends the count current when it goes out, so updates that
    // waited for the connection together end on the last count set.
    SessionBus::get_async([state = state_, set = std::move(set)](const std::shared_ptr<SessionBus>& bus) {
        // Decremented before sending, so a failed send frees its place too.
        --state->updates_waiting;
        set(state->send_update(state, bus));
    });
}

std::unique_ptr<AppBadge> make_app_badge(std::string_view app_id) {
    return std::make_unique<LauncherEntry>(desktop_entry_name(app_id));
}

}  // namespace qv::shell::platform
