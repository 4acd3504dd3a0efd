#pragma once
// What both install paths do alike: unpack the package into a folder beside
// the installed application, on its file system, and switch the two.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "base/result/result.h"
#include "shell/updater/file_system.h"
#include "shell/updater/package_extract.h"

namespace qv::shell::updater {

inline constexpr std::string_view no_application = "the package holds no application";

// Unpacks into `folder` and checks that the running program's file
// (`executable`, relative to the application folder) is there as an
// executable regular file: a package of a README alone is no application.
// The mode the archive gives the application folder, if any.
Result<std::optional<mode_t>> unpack_application(FileSystem& files, std::span<const std::uint8_t> package,
                                                 const std::filesystem::path& folder,
                                                 const std::filesystem::path& executable,
                                                 const ExtractionLimits& limits);

// Makes the empty folder beside the target that takes the old tree when the
// switch is two renames.
using AsideFolderMaker = std::function<Result<std::filesystem::path>()>;

// Where the old tree went.
enum class OldTree : std::uint8_t {
    at_staged,      // the switch was an exchange: `staged` holds it
    aside,          // two renames: it is in the aside folder
    back_at_target, // the switch failed; it is where it was
    kept_aside,     // the switch failed and it could not go back: the aside folder holds the one copy
};

// Puts `staged`, which is ready in every respect (owner, modes, on disk),
// in the place of `target` with one exchanging rename. Where the file system
// cannot exchange two entries, with two renames back to back: the target
// into "current_app" in a folder beside it, then `staged` into its place; if
// the second fails, the old tree goes back. Fails only when the new tree is
// not in place.
Result<void> switch_into_place(FileSystem& files, const std::filesystem::path& staged,
                               const std::filesystem::path& target, const AsideFolderMaker& make_aside,
                               std::optional<std::filesystem::path>& aside, OldTree& old_tree);

}  // namespace qv::shell::updater
