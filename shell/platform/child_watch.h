#pragma once
// Watching a started child from the event loop, so that no thread waits for
// it: the loop hears when it ends, and a timer bounds how long its caller
// waits for that.

#include <chrono>
#include <functional>

#include "shell/platform/process_launcher.h"

namespace qv::shell::platform {

using ChildEnded = std::function<void(ChildOutcome outcome)>;

// Watches the child `pid` (from start_child_unreaped) from the calling
// thread's main context (its thread-default one: the event loop's, in the
// program). `ended` is called there once: with how the child ended, or with
// State::running when `limit` passes first. Either way the child is reaped
// when it ends.
void watch_child(int pid, std::chrono::milliseconds limit, ChildEnded ended);

}  // namespace qv::shell::platform
