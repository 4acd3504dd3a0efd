#pragma once
// The program's own connection to the D-Bus session bus, with a thread of its
// own that dispatches the bus's messages (method calls to objects exported
// here). Made on first use; made anew when the bus has closed it.

#include <functional>
#include <memory>

#include <gio/gio.h>

namespace qv::shell::platform {

class SessionBus {
public:
    // The program's current connection, or null when no session bus can be
    // reached.
    static std::shared_ptr<SessionBus> get();
    // A connection of its own (not the program's), or null.
    static std::shared_ptr<SessionBus> open();
    ~SessionBus();
    SessionBus(const SessionBus&) = delete;
    SessionBus& operator=(const SessionBus&) = delete;

    GDBusConnection* connection() const { return connection_; }
    bool closed() const { return g_dbus_connection_is_closed(connection_) != FALSE; }
    // Runs `task` on the bus thread and waits for it (exports register there,
    // so their method calls are dispatched on that thread).
    void run_on_bus_thread(const std::function<void()>& task) const;

private:
    SessionBus() = default;
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    GThread* thread_ = nullptr;
    GDBusConnection* connection_ = nullptr;
};

}  // namespace qv::shell::platform
