#include "shell/platform/session_bus_linux.h"

#include <condition_variable>
#include <mutex>

namespace qv::shell::platform {
namespace {

std::mutex current_bus_mutex;
std::shared_ptr<SessionBus> current_bus;

struct BusTask {
    const std::function<void()>* task = nullptr;
    std::mutex mutex;
    std::condition_variable done_signal;
    bool done = false;
};

gboolean run_bus_task(gpointer data) {
    auto* job = static_cast<BusTask*>(data);
    (*job->task)();
    const std::lock_guard lock(job->mutex);
    job->done = true;
    job->done_signal.notify_one();
    return G_SOURCE_REMOVE;
}

gpointer run_bus_loop(gpointer data) {
    auto* loop = static_cast<GMainLoop*>(data);
    GMainContext* context = g_main_loop_get_context(loop);
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
    return nullptr;
}

}  // namespace

std::shared_ptr<SessionBus> SessionBus::get() {
    const std::lock_guard lock(current_bus_mutex);
    if (!current_bus || current_bus->closed()) current_bus = open();
    return current_bus;
}

std::shared_ptr<SessionBus> SessionBus::open() {
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (address == nullptr) return nullptr;
    std::shared_ptr<SessionBus> bus(new SessionBus());
    bus->context_ = g_main_context_new();
    bus->loop_ = g_main_loop_new(bus->context_, FALSE);
    // Made with the bus thread's context as the default, so the connection's
    // own signals are dispatched there too. Not the process-wide singleton,
    // which would end the process when the bus goes away.
    g_main_context_push_thread_default(bus->context_);
    bus->connection_ = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    g_main_context_pop_thread_default(bus->context_);
    g_free(address);
    if (bus->connection_ == nullptr) return nullptr;
    g_dbus_connection_set_exit_on_close(bus->connection_, FALSE);
    bus->thread_ = g_thread_new("session-bus", run_bus_loop, bus->loop_);
    return bus;
}

SessionBus::~SessionBus() {
    if (thread_ != nullptr) {
        g_main_loop_quit(loop_);
        g_thread_join(thread_);
    }
    if (connection_ != nullptr) {
        g_dbus_connection_close_sync(connection_, nullptr, nullptr);
        g_object_unref(connection_);
    }
    if (loop_ != nullptr) g_main_loop_unref(loop_);
    if (context_ != nullptr) g_main_context_unref(context_);
}

void SessionBus::run_on_bus_thread(const std::function<void()>& task) const {
    BusTask job;
    job.task = &task;
    g_main_context_invoke(context_, run_bus_task, &job);
    std::unique_lock lock(job.mutex);
    job.done_signal.wait(lock, [&] { return job.done; });
}

}  // namespace qv::shell::platform
