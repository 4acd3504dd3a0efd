#pragma once
// What this build installs and where it runs, as the update service names it.

#include <string>
#include <string_view>
#include <vector>

namespace qv::shell::updater {

struct ReleaseTarget {
    std::string_view target;       // the operating system: "linux"
    std::string_view arch;         // the processor architecture: "x86_64"
    std::string_view bundle_type;  // the installer kind: "app"
};

// The values of this build, from the platform's names.
ReleaseTarget this_release_target();

// The release record's platform keys, most specific first:
// "{target}-{arch}-{bundle_type}", then "{target}-{arch}".
std::vector<std::string> release_platform_keys(const ReleaseTarget& release);

}  // namespace qv::shell::updater
