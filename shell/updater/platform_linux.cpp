/*
 * Supplies this build's Linux platform values. The architecture name is picked at compile time
 * from the compiler's predefined macros, and an unrecognised processor stops the build.
 */
#include "shell/updater/platform.h"

namespace qv::shell::updater {

namespace {

#if defined(__x86_64__)
constexpr std::string_view build_arch = "x86_64";
#elif defined(__aarch64__)
constexpr std::string_view build_arch = "aarch64";
#elif defined(__i386__)
constexpr std::string_view build_arch = "i686";
#elif defined(__arm__)
constexpr std::string_view build_arch = "armv7";
#else
#error "unknown processor architecture for the update service"
#endif

}  // namespace

const PlatformValues& this_platform() {
    // A function-local static, so the returned reference stays valid for the whole program.
    static const PlatformValues values{"linux", build_arch, "app"};
    return values;
}

}  // namespace qv::shell::updater
