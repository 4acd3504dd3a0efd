/*
 * Fixed names of Linux and of the processor architecture chosen at compile time; a build for any
 * other architecture stops with an error.
 */
#include "shell/platform/system_names.h"

namespace qv::shell::platform {

std::string_view system_name() { return "linux"; }

std::string_view page_platform_name() { return "linux"; }

std::string_view architecture_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
#error "no name for this processor architecture"
#endif
}

}  // namespace qv::shell::platform
