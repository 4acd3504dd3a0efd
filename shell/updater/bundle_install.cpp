#include "shell/updater/bundle_install.h"

#include <cerrno>
#include <optional>
#include <string>

#include "shell/platform/privileged_replace.h"
#include "shell/updater/file_tree.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

// Unpacks into `folder` and checks that the running program's file is there
// as an executable regular file: a package of a README alone is no
// application. The mode the archive gives the application folder, if any.
Result<std::optional<mode_t>> unpack(std::span<const std::uint8_t> package, const fs::path& folder,
                                     const InstallEnvironment& env) {
    auto extracted = extract_package(package, folder, env.limits);
    if (!extracted) return std::move(extracted).take_error();
    FileStatus program;
    if (env.executable.empty() || !env.files.status(folder / env.executable, program) ||
        program.kind != FileKind::file || (program.mode & 0111) == 0)
        return fail(std::string(no_application));
    if (!extracted->root_permissions) return std::optional<mode_t>{};
    return std::optional<mode_t>{static_cast<mode_t>(*extracted->root_permissions) & 07777};
}

// Whether this user alone can take the installed folder away: its parent
// changeable and every folder in it removable.
Result<bool> may_replace_alone(FileSystem& files, const fs::path& target) {
    if (!files.may_change(target.parent_path())) return false;
    return tree_removable(files, target);
}

// The switch where the file system cannot exchange two entries: the old tree
// into a folder beside the target, then the new one into its place. In
// between the target is missing and the old tree waits whole beside it,
// where the next start of the updater puts it back if this process ends
// there. `staging` holds the old tree afterwards, or the new one on failure.
Result<void> switch_by_renames(FileSystem& files, const fs::path& target, TemporaryFolder& staging,
                               const UpdateFolders& folders, mode_t mode) {
    auto aside = TemporaryFolder::make(files, target.parent_path(), UpdateFolders::beside(folders.old_app_prefix()));
    if (!aside) return std::move(aside).take_error();
    const fs::path old_app = aside->path() / old_app_name;
    if (FileResult moved = files.rename(target, old_app); !moved) return failure(target, moved);

    auto put_old_back = [&](Error error) -> Result<void> {
        if (files.rename(old_app, target)) return error;
        aside->keep();
        return fail(error.message + "; nor could the old app be put back; it is kept at " + old_app.string());
    };
    if (FileResult placed = files.rename(staging.path(), target); !placed)
        return put_old_back(fail("could not move the new app into place: " + describe(target, placed)));
    if (FileResult moded = files.set_mode(target, mode); !moded) {
        // A new folder nobody else may open is worse than the old one.
        if (!files.rename(target, staging.path())) return {};
        return put_old_back(failure(target, moded));
    }
    return {};  // the old tree goes with `aside`
}

// The switch: one exchanging rename, then the folder's mode.
Result<void> switch_beside(FileSystem& files, const fs::path& target, TemporaryFolder& staging,
                           const UpdateFolders& folders, mode_t mode) {
    const FileResult exchanged = files.exchange(staging.path(), target);
    if (!exchanged) {
        if (exchanged.error == EINVAL || exchanged.error == ENOSYS || exchanged.error == ENOTSUP)
            return switch_by_renames(files, target, staging, folders, mode);
        return failure(target, exchanged);
    }
    if (FileResult moded = files.set_mode(target, mode); !moded) {
        // A new folder nobody else may open is worse than the old one; if it
        // cannot go back, the new one stays, whole.
        if (files.exchange(staging.path(), target)) return failure(target, moded);
    }
    return {};
}

Result<void> install_beside(std::span<const std::uint8_t> package, const fs::path& target,
                            const InstallEnvironment& env, mode_t installed_mode) {
    auto staging = TemporaryFolder::make(env.files, target.parent_path(),
                                         UpdateFolders::beside(env.folders.staging_prefix()));
    if (!staging) return std::move(staging).take_error();
    auto archive_mode = unpack(package, staging->path(), env);
    if (!archive_mode) return std::move(archive_mode).take_error();
    // The staging folder is removed when it ends: by then it holds the old tree.
    return switch_beside(env.files, target, *staging, env.folders, archive_mode->value_or(installed_mode));
}

// The administrator's step copies the tree beside the target and switches
// there; the archive's mode for the folder gives way to the installed
// folder's, as do owner and group.
Result<void> install_with_administrator_rights(std::span<const std::uint8_t> package, const fs::path& target,
                                               const InstallEnvironment& env) {
    auto staging = TemporaryFolder::make(env.files, env.folders.staging_prefix());
    if (!staging) return std::move(staging).take_error();
    if (auto unpacked = unpack(package, staging->path(), env); !unpacked) return std::move(unpacked).take_error();
    const platform::PrivilegedReplace replace{
        .name = env.folders.stem() + "-update",
        .target = target,
        .replacement = staging->path(),
        .staging_prefix = UpdateFolders::beside(env.folders.staging_prefix()),
        .old_app_prefix = UpdateFolders::beside(env.folders.old_app_prefix()),
    };
    auto status = env.processes.run(platform::privileged_replace_command(replace));
    if (!status || *status != 0) return fail(std::string(platform::privileged_replace_failure));
    return {};
}

}  // namespace

Result<TemporaryFolder> TemporaryFolder::make(FileSystem& files, const fs::path& parent, std::string_view prefix) {
    auto path = files.make_unique_folder(parent, prefix);
    if (!path) return std::move(path).take_error();
    return TemporaryFolder(files, std::move(*path));
}

Result<TemporaryFolder> TemporaryFolder::make(FileSystem& files, std::string_view prefix) {
    auto temp = files.temp_folder();
    if (!temp) return std::move(temp).take_error();
    return make(files, *temp, prefix);
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : files_(other.files_), path_(std::move(other.path_)), kept_(other.kept_) {
    other.path_.clear();
}

TemporaryFolder::~TemporaryFolder() {
    if (!path_.empty() && !kept_) (void)remove_tree(*files_, path_);
}

Result<void> install_package(std::span<const std::uint8_t> package, const fs::path& target,
                             const InstallEnvironment& env) {
    FileStatus installed;
    if (FileResult found = env.files.status(target, installed); !found) return failure(target, found);
    if (installed.kind != FileKind::folder) return fail(target.string() + " is not a folder");
    auto alone = may_replace_alone(env.files, target);
    if (!alone) return std::move(alone).take_error();
    auto replaced = *alone ? install_beside(package, target, env, installed.mode)
                           : install_with_administrator_rights(package, target, env);
    if (!replaced) return replaced;
    (void)env.processes.run({"touch", target.string()});
    return {};
}

}  // namespace qv::shell::updater
