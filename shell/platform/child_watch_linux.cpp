#include "shell/platform/child_watch.h"

#include <glib.h>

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

}  // namespace

void watch_child(int pid, std::chrono::milliseconds limit, ChildEnded ended) {
    GMainContext* context = g_main_context_ref_thread_default();
    auto* watch = new Watch{std::move(ended), g_timeout_source_new(static_cast<guint>(limit.count()))};
    g_source_set_callback(watch->limit, on_limit, watch, nullptr);
    g_source_attach(watch->limit, context);

    GSource* child = g_child_watch_source_new(static_cast<GPid>(pid));
    g_source_set_callback(child, G_SOURCE_FUNC(on_child_ended), watch, delete_watch);
    g_source_attach(child, context);
    g_source_unref(child);
    g_main_context_unref(context);
}

}  // namespace qv::shell::platform
