#pragma once
// The program's own connection to the D-Bus session bus, with a thread of its
// own that dispatches the bus's messages (method calls to objects exported
// here). Made on first use; made anew when the bus has closed it. Making a
// connection never takes longer than connect_timeout: a bus that does not
// answer (stopped, overloaded) counts as none.

#include <chrono>
#include <functional>
#include <memory>

#include <gio/gio.h>

namespace qv::shell::platform {

class SessionBus {
public:
    static constexpr std::chrono::milliseconds connect_timeout{5000};

    // The program's current connection, or null when no session bus can be
    // reached, without waiting: `ready` gets it on the calling thread's main
    // context (its thread-default one), at once when the connection is there
    // already; the connection is made on a thread of its own meanwhile (up to
    // connect_timeout).
    static void get_async(std::function<void(std::shared_ptr<SessionBus>)> ready);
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
