#include "shell/platform/notifications.h"

#include <gio/gio.h>

#include <string_view>

#include "base/unicode/unicode.h"
#include "shell/platform/desktop_entry_linux.h"
#include "shell/platform/session_bus_linux.h"

namespace qv::shell::platform {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
constexpr int call_timeout_ms = 5000;

std::string take_error(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown D-Bus error";
    g_clear_error(&error);
    return message;
}

Result<GVariant*> call_service(GDBusConnection* connection, const char* method, GVariant* parameters,
                               const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(connection, service_name, service_path, service_interface,
                                                  method, parameters, G_VARIANT_TYPE(reply_type),
                                                  G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &error);
    if (reply == nullptr) return fail(take_error(error));
    return reply;
}

// Whether the service renders markup in bodies; "body-markup" among its
// capabilities. A service that cannot say is taken to render none.
bool renders_body_markup(GDBusConnection* connection) {
    auto reply = call_service(connection, "GetCapabilities", nullptr, "(as)");
    if (!reply) return false;
    bool found = false;
    GVariantIter* capabilities = nullptr;
    g_variant_get(*reply, "(as)", &capabilities);
    const gchar* capability = nullptr;
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
        if (g_strcmp0(capability, "body-markup") == 0) found = true;
    }
    g_variant_iter_free(capabilities);
    g_variant_unref(*reply);
    return found;
}

// D-Bus strings are UTF-8 without NUL: whatever is not UTF-8, and every NUL,
// becomes U+FFFD, so the whole text arrives and none is cut short.
std::string bus_text(std::string_view text) {
    std::string out;
    for (const char c : unicode::lossy_utf8(text)) {
        if (c == '\0') {
            out += "\xEF\xBF\xBD";
        } else {
            out += c;
        }
    }
    return out;
}

// `text` with "&", "<" and ">" written as entities, so a service that renders
// markup in bodies shows it as it is.
std::string escape_body_markup(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

}  // namespace

// The freedesktop notification service (org.freedesktop.Notifications on the
// session bus).
Result<void> send_notification(const DesktopNotification& notification) {
    const auto bus = SessionBus::get();
    if (!bus) return fail("no session bus");
    GDBusConnection* connection = bus->connection();

    // D-Bus strings are UTF-8 without NUL; see bus_text.
    const std::string app_name = bus_text(notification.app_name);
    const std::string desktop_entry = bus_text(desktop_entry_name(notification.app_id));
    const std::string title = bus_text(notification.title);
    std::string body = bus_text(notification.body);
    if (renders_body_markup(connection)) body = escape_body_markup(body);

    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(desktop_entry.c_str()));
    GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(),
                                         body.c_str(), nullptr, &hints, -1);
    auto reply = call_service(connection, "Notify", parameters, "(u)");
    if (!reply) return std::move(reply).take_error();
    g_variant_unref(*reply);
    return {};
}

}  // namespace qv::shell::platform
