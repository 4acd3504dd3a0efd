#pragma once
// Starting a child and watching it from the event loop, so that no thread
// waits for it: the loop hears when it ends, and a timer bounds how long its
// caller waits for that.

#include <chrono>
#include <functional>

#include "base/result/result.h"
#include "shell/platform/process_launcher.h"

namespace qv::shell::platform {

using ChildEnded = std::function<void(Result<ChildOutcome> outcome)>;

// Starts the child of `launch` (its output discarded) on a thread that
// starts children one after the other, in the order asked, so that the
// caller pays only for handing the start over, not for the program's
// loading (milliseconds on a busy machine). The child is
// watched from the calling thread's main context (its thread-default one:
// the event loop's, in the program), and `ended` is called there once: with
// the error when the child could not start, with how it ended, or with
// State::running when `limit` passes first. Either way the child is reaped
// when it ends.
void start_watched_child(ChildLaunch launch, std::chrono::milliseconds limit, ChildEnded ended);

}  // namespace qv::shell::platform
