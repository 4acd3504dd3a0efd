#include "shell/platform/child_watch.h"

#include <glib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace qv::shell::platform {
namespace {

struct Watch {
    ChildEnded ended;         // emptied once called
    GSource* limit = nullptr;  // our reference, while the timer runs

    void stop_limit() {
        if (limit == nullptr) return;
        g_source_destroy(limit);
        g_source_unref(std::exchange(limit, nullptr));
    }
    void answer(ChildOutcome outcome) {
        if (ended) std::exchange(ended, nullptr)(std::move(outcome));
    }
};

void on_child_ended(GPid, gint wait_status, gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    watch->stop_limit();
    watch->answer(child_outcome(wait_status));
}

gboolean on_limit(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    watch->stop_limit();
    ChildOutcome running;
    running.state = ChildOutcome::State::running;
    watch->answer(std::move(running));
    return G_SOURCE_REMOVE;
}

// The child's source goes last (it reaps the child), and the watch with it.
void delete_watch(gpointer data) {
    auto* watch = static_cast<Watch*>(data);
    watch->stop_limit();
    delete watch;
}

// Watches the started child `pid` from `context`.
void watch_child(GMainContext* context, int pid, std::chrono::milliseconds limit, ChildEnded ended) {
    auto* watch = new Watch{std::move(ended), g_timeout_source_new(static_cast<guint>(limit.count()))};
    g_source_set_callback(watch->limit, on_limit, watch, nullptr);
    g_source_attach(watch->limit, context);

    GSource* child = g_child_watch_source_new(static_cast<GPid>(pid));
    g_source_set_callback(child, G_SOURCE_FUNC(on_child_ended), watch, delete_watch);
    g_source_attach(child, context);
    g_source_unref(child);
}

// A start on its way: made on the caller's thread, started on a thread of
// its own, answered on the caller's context.
struct Start {
    ChildLaunch launch;
    std::chrono::milliseconds limit{0};
    ChildEnded ended;
    GMainContext* context = nullptr;  // a reference of its own
    Result<int> pid = fail("not started");

    ~Start() { g_main_context_unref(context); }
};

gboolean on_started(gpointer data) {
    auto* start = static_cast<Start*>(data);
    if (!start->pid) {
        start->ended(std::move(start->pid).take_error());
    } else {
        watch_child(start->context, *start->pid, start->limit, std::move(start->ended));
    }
    return G_SOURCE_REMOVE;
}

void delete_start(gpointer data) { delete static_cast<Start*>(data); }

// Hands the start back to the caller's context; never run on this thread,
// even when that context is free to take here.
void answer_on_context(Start* start) {
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, on_started, start, delete_start);
    g_source_attach(source, start->context);
    g_source_unref(source);
}

// The thread that starts children, one after the other in the order asked,
// so that they start in that order. Made on first use; never destroyed: it
// may still run while the process exits.
class Starter {
public:
    // False when no thread could be made.
    bool ask(Start* start) {
        const std::lock_guard lock(mutex_);
        if (!running_) {
            try {
                std::thread([this] { run(); }).detach();
            } catch (const std::system_error&) {
                return false;
            }
            running_ = true;
        }
        asked_.push_back(start);
        wake_.notify_one();
        return true;
    }

private:
    void run() {
        for (;;) {
            Start* start = nullptr;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return !asked_.empty(); });
                start = asked_.front();
                asked_.pop_front();
            }
            start->pid = start_child_unreaped(start->launch);
            answer_on_context(start);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Start*> asked_;
    bool running_ = false;
};

Starter& starter() {
    static auto* const instance = new Starter();
    return *instance;
}

}  // namespace

void start_watched_child(ChildLaunch launch, std::chrono::milliseconds limit, ChildEnded ended) {
    launch.output = ChildOutput::discarded;
    auto* start = new Start{std::move(launch), limit, std::move(ended), g_main_context_ref_thread_default()};
    if (!starter().ask(start)) {
        start->pid = fail("failed to run " + start->launch.argv.front() + ": no thread to start it on");
        answer_on_context(start);
    }
}

}  // namespace qv::shell::platform
