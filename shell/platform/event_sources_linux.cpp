#include "shell/platform/event_sources.h"

#include <glib.h>

namespace qv::shell::platform {

std::size_t dispatch_ready_event_sources() {
    GMainContext* context = g_main_context_ref_thread_default();
    std::size_t rounds = 0;
    // Bounded: a source that is always ready must not keep the caller here.
    while (rounds < 64 && g_main_context_iteration(context, FALSE) != FALSE) ++rounds;
    g_main_context_unref(context);
    return rounds;
}

}  // namespace qv::shell::platform
