#pragma once
// Naming the calling thread, as debuggers and process lists show it. One
// implementation per platform (thread_name_<system>.cpp).

#include <string_view>

namespace qv::shell::platform {

// Names the calling thread; a name longer than the system keeps is cut to
// what it keeps.
void name_this_thread(std::string_view name);

}  // namespace qv::shell::platform
