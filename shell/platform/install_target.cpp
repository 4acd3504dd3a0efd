/*
 * Finds the folder an update replaces from the executable's path, and where the executable sits
 * inside that folder.
 */
#include "shell/platform/install_target.h"

namespace qv::shell::platform {

namespace fs = std::filesystem;

Result<fs::path> install_target_for(const fs::path& executable) {
    const fs::path folder = executable.parent_path();
    if (folder.empty()) return fail("could not determine the folder of the executable " + executable.string());
    // Any folder path containing this text counts as a bundle's: "/opt/Qv.app/Contents/MacOS/qv"
    // gives the folder "/opt/Qv.app".
    if (folder.string().find("Contents/MacOS") == std::string::npos) return folder;
    const fs::path bundle = folder.parent_path().parent_path();
    if (bundle.empty()) return fail("could not determine the application bundle of " + executable.string());
    return bundle;
}

Result<InstallLocation> install_location_for(const fs::path& executable) {
    auto target = install_target_for(executable);
    if (!target) return std::move(target).take_error();
    // For that example this is "Contents/MacOS/qv"; for "/opt/qv/run" it is just "run".
    fs::path inside = executable.lexically_relative(*target);
    return InstallLocation{std::move(*target), std::move(inside)};
}

}  // namespace qv::shell::platform
