/*
 * Does the same key building as platform_keys. Here the target and architecture come from the
 * platform layer's name functions instead of compile-time constants.
 */
#include "shell/updater/release_keys.h"

#include "shell/platform/system_names.h"

namespace qv::shell::updater {

ReleaseTarget this_release_target() {
    return {platform::system_name(), platform::architecture_name(), "app"};
}

std::vector<std::string> release_platform_keys(const ReleaseTarget& release) {
    std::string target_arch = std::string(release.target) + "-" + std::string(release.arch);
    return {target_arch + "-" + std::string(release.bundle_type), target_arch};
}

}  // namespace qv::shell::updater
