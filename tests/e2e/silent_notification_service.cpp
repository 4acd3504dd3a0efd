// A notification service that never answers, as a hung notification daemon:
// it owns org.freedesktop.Notifications on the session bus and keeps every
// call it gets without a reply. Started with the argument "answer", it is a
// healthy one instead: it answers every call at once. Prints "ready" once it
// owns the name, then runs until it is ended.

#include <gio/gio.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* notifications_xml = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  </interface>
</node>)";

// Kept, never answered: the caller waits until its own timeout.
void keep_unanswered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                     GDBusMethodInvocation* invocation, gpointer) {
    g_object_ref(invocation);
}

void answer_at_once(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant*,
                    GDBusMethodInvocation* invocation, gpointer) {
    static guint32 last_id = 0;
    if (g_strcmp0(method, "GetCapabilities") == 0) {
        const gchar* capabilities[] = {"body", nullptr};
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", capabilities));
        return;
    }
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++last_id));
}

}  // namespace

int main(int argc, char** argv) {
    const bool answers = argc > 1 && std::strcmp(argv[1], "answer") == 0;
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus == nullptr) {
        std::fprintf(stderr, "no session bus: %s\n", error->message);
        return 1;
    }
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(notifications_xml, nullptr);
    static const GDBusInterfaceVTable silent = {keep_unanswered, nullptr, nullptr, {}};
    static const GDBusInterfaceVTable answering = {answer_at_once, nullptr, nullptr, {}};
    const GDBusInterfaceVTable* vtable = answers ? &answering : &silent;
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], vtable, nullptr,
                                      nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.freedesktop.Notifications", 4u /* do not queue */), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &error);
    guint32 answer = 0;
    if (reply != nullptr) g_variant_get(reply, "(u)", &answer);
    if (answer != 1 /* primary owner */) {
        std::fprintf(stderr, "cannot own org.freedesktop.Notifications\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    g_main_loop_run(g_main_loop_new(nullptr, FALSE));
    return 0;
}
