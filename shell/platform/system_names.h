#pragma once
// How this system and its processor are named to services outside (the
// update service's "target" and "arch", the pages' platform name).

#include <string_view>

namespace qv::shell::platform {

// The operating system as the update service names it: "linux".
std::string_view system_name();

// The operating system as pages see it: "linux". Not always the same word as
// the update service's ("macos" for pages where the service says "darwin").
std::string_view page_platform_name();

// The processor architecture the program was built for: "x86_64".
std::string_view architecture_name();

}  // namespace qv::shell::platform
