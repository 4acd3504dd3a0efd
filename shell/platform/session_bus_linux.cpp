#include "shell/platform/session_bus_linux.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace qv::shell::platform {
namespace {

using ReadyCallback = std::function<void(std::shared_ptr<SessionBus>)>;

// One caller of get_async: answered on the main context it called from.
struct Waiter {
    GMainContext* context = nullptr;  // a reference of its own
    ReadyCallback ready;
};

// The program's connection and its making. Never destroyed: the thread that
// makes a connection may still run while the process exits.
struct CurrentBus {
    std::mutex mutex;  // guards the three below
    std::shared_ptr<SessionBus> bus;
    bool opening = false;  // a thread is making the connection
    std::vector<Waiter> waiters;
};

CurrentBus& current() {
    static auto* const state = new CurrentBus();
    return *state;
}

bool usable(const std::shared_ptr<SessionBus>& bus) { return bus && !bus->closed(); }

struct Answer {
    ReadyCallback ready;
    std::shared_ptr<SessionBus> bus;
};

gboolean run_answer(gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    answer->ready(answer->bus);
    return G_SOURCE_REMOVE;
}

void delete_answer(gpointer data) { delete static_cast<Answer*>(data); }

// Always through the waiter's context, never on this thread: a context that
// no thread owns at this moment would otherwise run it here.
void answer(Waiter waiter, std::shared_ptr<SessionBus> bus) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, run_answer, new Answer{std::move(waiter.ready), std::move(bus)}, delete_answer);
    g_source_attach(source, waiter.context);
    g_source_unref(source);
    g_main_context_unref(waiter.context);
}

// Settles the connection being made: `bus` or none.
void settle(std::shared_ptr<SessionBus> bus) {
    CurrentBus& state = current();
    std::vector<Waiter> answered;
    {
        const std::lock_guard lock(state.mutex);
        state.bus = bus;
        state.opening = false;
        answered.swap(state.waiters);
    }
    for (auto& waiter : answered) answer(std::move(waiter), bus);
}

// Starts making the program's connection on a thread of its own, unless one
// is on its way. Called with the state's lock held; false when no thread
// could be made (the caller settles without a bus, outside the lock).
bool start_opening(CurrentBus& state) {
    if (state.opening) return true;
    try {
        std::thread([] { settle(SessionBus::open()); }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    state.opening = true;
    return true;
}

gpointer run_bus_loop(gpointer data) {
    auto* loop = static_cast<GMainLoop*>(data);
    GMainContext* context = g_main_loop_get_context(loop);
    g_main_context_push_thread_default(context);
    g_main_loop_run(loop);
    g_main_context_pop_thread_default(context);
    return nullptr;
}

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

// A connection being made. Shared by the maker and the library's answer,
// which may come after the maker has given up on it.
struct Connecting {
    GDBusConnection* connection = nullptr;
    bool answered = false;
    bool timed_out = false;
    GCancellable* cancellable = g_cancellable_new();

    ~Connecting() {
        if (connection != nullptr) g_object_unref(connection);
        g_object_unref(cancellable);
    }
};

void on_connected(GObject*, GAsyncResult* result, gpointer data) {
    auto* connecting = static_cast<Connecting*>(data);
    connecting->connection = g_dbus_connection_new_for_address_finish(result, nullptr);
    connecting->answered = true;
}

gboolean on_connect_timeout(gpointer data) {
    auto* connecting = static_cast<Connecting*>(data);
    connecting->timed_out = true;
    g_cancellable_cancel(connecting->cancellable);
    return G_SOURCE_REMOVE;
}

// Runs `context` on a thread of its own until the answer to an attempt given
// up on has come, then lets go of both. The answer is delivered on that
// context only: left there, it would hold the attempt's socket and the
// context's wakeup descriptor for good. A connection whose greeting (not
// its authentication) hangs does not heed the cancellation; the library's
// own call timeout ends it.
void finish_abandoned(std::unique_ptr<Connecting> connecting, GMainContext* context) {
    g_main_context_ref(context);
    try {
        std::thread([connecting = connecting.get(), context] {
            const std::unique_ptr<Connecting> owned(connecting);
            // Takes the context over once the maker has let go of it.
            while (!connecting->answered) g_main_context_iteration(context, TRUE);
            // Made after all: not wanted any more.
            if (connecting->connection != nullptr) {
                g_dbus_connection_close(connecting->connection, nullptr, nullptr, nullptr);
            }
            g_main_context_unref(context);
        }).detach();
        (void)connecting.release();
    } catch (const std::system_error&) {
        // No thread: the attempt stays where it is, and so does `connecting`,
        // which its answer still needs.
        (void)connecting.release();
        g_main_context_unref(context);
    }
}

// Connects to `address` with `context` as the connection's own, giving up
// after SessionBus::connect_timeout. Null when it could not.
GDBusConnection* connect_within_timeout(const gchar* address, GMainContext* context) {
    auto connecting = std::make_unique<Connecting>();
    GSource* timer = g_timeout_source_new(static_cast<guint>(SessionBus::connect_timeout.count()));
    g_source_set_callback(timer, on_connect_timeout, connecting.get(), nullptr);
    g_source_attach(timer, context);
    g_dbus_connection_new_for_address(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, connecting->cancellable, on_connected, connecting.get());
    while (!connecting->answered && !connecting->timed_out) g_main_context_iteration(context, TRUE);
    g_source_destroy(timer);
    g_source_unref(timer);
    if (!connecting->answered) {
        finish_abandoned(std::move(connecting), context);
        return nullptr;
    }
    return std::exchange(connecting->connection, nullptr);
}

}  // namespace

void SessionBus::get_async(std::function<void(std::shared_ptr<SessionBus>)> ready) {
    CurrentBus& state = current();
    {
        std::unique_lock lock(state.mutex);
        if (usable(state.bus)) {
            auto bus = state.bus;
            lock.unlock();
            ready(std::move(bus));
            return;
        }
        state.waiters.push_back(Waiter{g_main_context_ref_thread_default(), std::move(ready)});
        if (start_opening(state)) return;
    }
    settle(nullptr);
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
    bus->connection_ = connect_within_timeout(address, bus->context_);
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
