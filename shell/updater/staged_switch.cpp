/*
 * Unpacks an update package next to the installed application and swaps the new tree in.
 * unpack_application extracts the package and checks that the expected executable is there, then
 * answers the root folder's mode limited to permission bits. switch_into_place first tries one
 * exchanging rename. Only when the file system reports that it cannot exchange does it fall back
 * to two renames through an aside folder, reporting through old_tree where the previous tree ended
 * up.
 */
#include "shell/updater/staged_switch.h"

#include <cerrno>
#include <string>

#include "shell/updater/update_folders.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

bool cannot_exchange(FileResult result) {
    // These errors mean the exchange is unsupported. Any other error, such as a permission error,
    // is returned as a real failure.
    return result.error == EINVAL || result.error == ENOSYS || result.error == ENOTSUP;
}

}  // namespace

Result<std::optional<mode_t>> unpack_application(FileSystem& files, std::span<const std::uint8_t> package,
                                                 const fs::path& folder, const fs::path& executable,
                                                 const ExtractionLimits& limits) {
    auto extracted = extract_package(package, folder, limits);
    if (!extracted) return std::move(extracted).take_error();
    FileStatus program;
    // The file must carry at least one execute bit: mode 0644 is rejected, 0744 passes.
    if (executable.empty() || !files.status(folder / executable, program) || program.kind != FileKind::file ||
        (program.mode & 0111) == 0)
        return fail(std::string(no_application));
    if (!extracted->root_permissions) return std::optional<mode_t>{};
    // 07777 keeps the permission, setuid, setgid and sticky bits and drops any file-type bits.
    return std::optional<mode_t>{static_cast<mode_t>(*extracted->root_permissions) & 07777};
}

Result<void> switch_into_place(FileSystem& files, const fs::path& staged, const fs::path& target,
                               const AsideFolderMaker& make_aside, std::optional<fs::path>& aside,
                               OldTree& old_tree) {
    // Set first, so every early return reports the old tree as untouched.
    old_tree = OldTree::back_at_target;
    const FileResult exchanged = files.exchange(staged, target);
    if (exchanged) {
        old_tree = OldTree::at_staged;
        return {};
    }
    if (!cannot_exchange(exchanged)) return failure(target, exchanged);

    auto made = make_aside();
    if (!made) return std::move(made).take_error();
    aside = *made;
    const fs::path old_app = *aside / old_app_name;
    if (FileResult moved = files.rename(target, old_app); !moved) return failure(target, moved);
    // Nothing between the two renames: this is the instant with no
    // application at the target.
    if (FileResult placed = files.rename(staged, target); placed) {
        old_tree = OldTree::aside;
        return {};
    } else {
        Error error = fail("could not move the new app into place: " + describe(target, placed));
        // The old tree went back, so old_tree stays back_at_target and only the placement error is
        // reported.
        if (files.rename(old_app, target)) return error;
        old_tree = OldTree::kept_aside;
        return fail(error.message + "; nor could the old app be put back; it is kept at " + old_app.string());
    }
}

}  // namespace qv::shell::updater
