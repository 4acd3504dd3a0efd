#pragma once
// What this build installs and where it runs, as the update service names it.

#include <string>
#include <string_view>
#include <vector>

namespace qv::shell::updater {

struct PlatformValues {
    std::string_view target;        // the operating system: "linux"
    std::string_view arch;          // the processor architecture: "x86_64"
    std::string_view bundle_type;   // the installer kind: "app"
};

// The values of this build (chosen by the platform's own source file).
const PlatformValues& this_platform();

// The release record's platform keys, most specific first:
// "{target}-{arch}-{bundle_type}", then "{target}-{arch}".
std::vector<std::string> platform_keys(const PlatformValues& platform);

}  // namespace qv::shell::updater
