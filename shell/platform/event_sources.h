#pragma once
// The system's event sources that the shell's platform code watches from the
// event loop: answers from the session bus, ended child processes, their
// timers. The toolkit's loop dispatches them as part of its run; a loop that
// plays the toolkit's part (the in-memory backend of the tests) dispatches
// them with this.

#include <cstddef>

namespace qv::shell::platform {

// Dispatches what is ready now on the calling thread's main context, without
// waiting; how many dispatch rounds ran.
std::size_t dispatch_ready_event_sources();

}  // namespace qv::shell::platform
