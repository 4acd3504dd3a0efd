/*
 * Builds the platform keys for a release record by joining target and arch with a dash. It answers
 * the full key with the bundle type first, then the shorter key.
 */
#include "shell/updater/platform.h"

namespace qv::shell::updater {

std::vector<std::string> platform_keys(const PlatformValues& platform) {
    std::string target_arch = std::string(platform.target) + "-" + std::string(platform.arch);
    return {target_arch + "-" + std::string(platform.bundle_type), target_arch};
}

}  // namespace qv::shell::updater
