/*
 * Replaces an installed application folder with an unpacked package, choosing between two paths.
 * install_package first makes sure the target is a real folder, not a link to one. If this user
 * may change the target's parent and remove every folder in the old tree, install_beside does the
 * whole job in this process. Otherwise install_with_administrator_rights writes the package to a
 * file and runs the helper program through ProcessRunner. TemporaryFolder owns a folder path and
 * removes that tree when it is destroyed, unless keep() was called; a moved-from instance holds an
 * empty path and removes nothing.
 */
#include "shell/updater/bundle_install.h"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

#include "shell/platform/privileged_replace.h"
#include "shell/updater/file_tree.h"
#include "shell/updater/install_lock.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

// Whether this user alone can take the installed folder away: its parent
// changeable and every folder in it removable.
Result<bool> may_replace_alone(FileSystem& files, const fs::path& target) {
    // When the parent cannot be changed, the answer is already false, so the tree walk is skipped.
    if (!files.may_change(target.parent_path())) return false;
    return tree_removable(files, target);
}

// The application folder's mode on this user's path: one its owner cannot
// open is no application, one that group or others may write is anyone's.
mode_t application_mode(mode_t mode) { return (mode | S_IRWXU) & ~mode_t{S_IWGRP | S_IWOTH} & 07777; }

// The order of steps matters: lock, then unpack and prepare the staging folder fully, then switch.
// The lock is declared before both temporary folders, so it is destroyed last, and both folders
// are removed while the lock is still held.
Result<void> install_beside(std::span<const std::uint8_t> package, const fs::path& target,
                            const InstallEnvironment& env, mode_t installed_mode) {
    FileSystem& files = env.files;
    auto lock = InstallLock::acquire(target.parent_path(), env.folders.lock_name(), env.lock_wait);
    if (!lock) return std::move(lock).take_error();
    // The staging folder is made in the target's own parent, so it sits on the same file system
    // and the switch's exchange or rename cannot fail with EXDEV.
    auto staging = TemporaryFolder::make(files, target.parent_path(), UpdateFolders::beside(env.folders.staging_prefix()));
    if (!staging) return std::move(staging).take_error();
    auto archive_mode = unpack_application(files, package, staging->path(), env.executable, env.limits);
    // The mode applied next is the archive's, or the installed folder's when the archive gives
    // none. For example, 0775 becomes (0775 | 0700) & ~022 = 0755, and 0604 becomes 0704.
    if (!archive_mode) return std::move(archive_mode).take_error();
    // Ready before the switch: once it is done, the install is.
    if (FileResult moded = files.set_mode(staging->path(), application_mode(archive_mode->value_or(installed_mode)));
        !moded)
        return failure(staging->path(), moded);
    // The new tree is written to disk before it takes the target's name, so once the switch is
    // done it does not depend on data still held only in memory.
    if (FileResult synced = files.sync(staging->path()); !synced) return failure(staging->path(), synced);

    // The aside folder is created only if switch_into_place calls make_aside. old_tree stays
    // back_at_target unless switch_into_place reports otherwise.
    std::optional<TemporaryFolder> aside;
    std::optional<fs::path> aside_path;
    OldTree old_tree = OldTree::back_at_target;
    // Emplacing the folder into `aside` keeps it alive until this function returns, when its
    // destructor removes it unless it was kept.
    auto make_aside = [&]() -> Result<fs::path> {
        auto made = TemporaryFolder::make(files, target.parent_path(), UpdateFolders::beside(env.folders.old_app_prefix()));
        if (!made) return std::move(made).take_error();
        aside.emplace(std::move(*made));
        return aside->path();
    };
    auto switched = switch_into_place(files, staging->path(), target, make_aside, aside_path, old_tree);
    // Dereferencing `aside` here relies on switch_into_place reporting kept_aside only after it
    // has called make_aside.
    if (old_tree == OldTree::kept_aside) aside->keep();
    // The staging folder and the aside one go when they end, with the old
    // tree in one of them.
    return switched;
}

// The administrator's helper does it all beside the target; it reads the
// package from a file of this user's.
Result<void> install_with_administrator_rights(std::span<const std::uint8_t> package, const fs::path& target,
                                               const InstallEnvironment& env) {
    // The helper is the configured one, or the one inside the installed folder. Its path is
    // checked before anything is written, and a failed check ends the install with no files made.
    auto helper = platform::trusted_helper_path(
        env.administrator_helper.empty() ? target / platform::update_helper_name : env.administrator_helper);
    if (!helper) return std::move(helper).take_error();
    // This folder goes in this user's temporary folder, not beside the target. It is removed when
    // the function returns, after the helper has exited.
    auto folder = TemporaryFolder::make(env.files, env.folders.staging_prefix());
    if (!folder) return std::move(folder).take_error();
    const fs::path package_file = folder->path() / "package.tar.gz";
    {
        std::ofstream out(package_file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(package.data()), static_cast<std::streamsize>(package.size()));
        out.close();
        // Checking the stream after close() also catches a write that failed while buffered data
        // was being flushed.
        if (!out) return fail("could not write " + package_file.string());
    }
    const platform::PrivilegedInstall install{
        .helper = *helper,
        .target = target,
        .package = package_file,
        .executable = env.executable,
        .folder_stem = env.folders.stem(),
    };
    // A failure to start the helper and a non-zero exit status both give the same fixed message.
    auto status = env.processes.run(platform::privileged_install_command(install));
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

// The source's path is cleared, so its destructor does nothing and the folder is removed only
// once, by this object.
TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : files_(other.files_), path_(std::move(other.path_)), kept_(other.kept_) {
    other.path_.clear();
}

TemporaryFolder::~TemporaryFolder() {
    // Removal errors are dropped, since a destructor cannot report them.
    if (!path_.empty() && !kept_) (void)remove_tree(*files_, path_);
}

Result<void> install_package(std::span<const std::uint8_t> package, const fs::path& target,
                             const InstallEnvironment& env) {
    // status() does not follow links, so a link to a folder shows as symlink and is refused as
    // "not a folder".
    FileStatus installed;
    if (FileResult found = env.files.status(target, installed); !found) return failure(target, found);
    if (installed.kind != FileKind::folder) return fail(target.string() + " is not a folder");
    auto alone = may_replace_alone(env.files, target);
    if (!alone) return std::move(alone).take_error();
    // The installed folder's mode is passed along as the fallback when the archive carries no mode
    // of its own.
    auto replaced = *alone ? install_beside(package, target, env, installed.mode)
                           : install_with_administrator_rights(package, target, env);
    // A failed install returns here. The touch tool below runs only after success, and its outcome
    // is ignored.
    if (!replaced) return replaced;
    (void)env.processes.run({std::string(platform::touch_tool), target.string()});
    return {};
}

}  // namespace qv::shell::updater
