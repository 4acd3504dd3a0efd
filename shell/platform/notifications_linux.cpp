#include "shell/platform/notifications.h"

#include <gio/gio.h>

#include <memory>
#include <string_view>
#include <utility>

#include "base/unicode/unicode.h"
#include "shell/platform/desktop_entry_linux.h"
#include "shell/platform/session_bus_linux.h"

namespace qv::shell::platform {
namespace {

constexpr const char* service_name = "org.freedesktop.Notifications";
constexpr const char* service_path = "/org/freedesktop/Notifications";
constexpr const char* service_interface = "org.freedesktop.Notifications";
constexpr int call_timeout_ms = static_cast<int>(notification_call_timeout.count());

std::string take_error(GError* error) {
    std::string message = error != nullptr ? error->message : "unknown D-Bus error";
    g_clear_error(&error);
    return message;
}

// Whether the service renders markup in bodies: "body-markup" among the
// capabilities in `reply`. A service that cannot say is taken to render none.
bool renders_body_markup(GVariant* reply) {
    if (reply == nullptr) return false;
    bool found = false;
    GVariantIter* capabilities = nullptr;
    g_variant_get(reply, "(as)", &capabilities);
    const gchar* capability = nullptr;
    while (g_variant_iter_loop(capabilities, "&s", &capability)) {
        if (g_strcmp0(capability, "body-markup") == 0) found = true;
    }
    g_variant_iter_free(capabilities);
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

// One notification on its way: the service's capabilities are asked first
// (they decide how the body is written), then the notification is sent.
struct Delivery {
    DesktopNotification notification;
    NotificationSent sent;
    std::shared_ptr<SessionBus> bus;  // kept while a call is out

    static void finish(Delivery* delivery, Result<void> outcome) {
        const std::unique_ptr<Delivery> done(delivery);
        if (done->sent) done->sent(std::move(outcome));
    }

    void call(const char* method, GVariant* parameters, const char* reply_type, GAsyncReadyCallback answered) {
        g_dbus_connection_call(bus->connection(), service_name, service_path, service_interface, method, parameters,
                               G_VARIANT_TYPE(reply_type), G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr,
                               answered, this);
    }

    static void on_bus(Delivery* delivery, std::shared_ptr<SessionBus> bus) {
        if (!bus) return finish(delivery, fail("no session bus"));
        delivery->bus = std::move(bus);
        delivery->call("GetCapabilities", nullptr, "(as)", on_capabilities);
    }

    static void on_capabilities(GObject* source, GAsyncResult* result, gpointer data) {
        auto* delivery = static_cast<Delivery*>(data);
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        const bool markup = renders_body_markup(reply);
        if (reply != nullptr) g_variant_unref(reply);
        delivery->notify(markup);
    }

    void notify(bool body_markup) {
        // D-Bus strings are UTF-8 without NUL; see bus_text.
        const std::string app_name = bus_text(notification.app_name);
        const std::string desktop_entry = bus_text(desktop_entry_name(notification.app_id));
        const std::string title = bus_text(notification.title);
        std::string body = bus_text(notification.body);
        if (body_markup) body = escape_body_markup(body);

        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(desktop_entry.c_str()));
        GVariant* parameters = g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, "", title.c_str(),
                                             body.c_str(), nullptr, &hints, -1);
        call("Notify", parameters, "(u)", on_notified);
    }

    static void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
        auto* delivery = static_cast<Delivery*>(data);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply == nullptr) return finish(delivery, fail(take_error(error)));
        g_variant_unref(reply);
        finish(delivery, {});
    }
};

}  // namespace

// The freedesktop notification service (org.freedesktop.Notifications on the
// session bus). Every call is asynchronous with a timeout, so a service that
// never answers holds no thread.
void send_notification(DesktopNotification notification, NotificationSent sent) {
    auto* delivery = new Delivery{std::move(notification), std::move(sent), nullptr};
    SessionBus::get_async([delivery](std::shared_ptr<SessionBus> bus) { Delivery::on_bus(delivery, std::move(bus)); });
}

}  // namespace qv::shell::platform
