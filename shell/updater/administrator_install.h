#pragma once
// The install as the administrator's helper program does it, with
// administrator rights, beside an application folder the user may not
// replace alone.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result/result.h"
#include "shell/updater/file_system.h"
#include "shell/updater/package_extract.h"
#include "shell/updater/update_folders.h"

namespace qv::shell::updater {

struct AdministratorInstall {
    const UpdateFolders& folders;
    // The running program, relative to the install target.
    std::filesystem::path executable;
    ExtractionLimits limits{};
    std::chrono::milliseconds lock_wait = install_lock_wait;
};

// Refuses a target that is not an absolute path to a folder (a link is not
// one), and a target whose parent anyone but this process's user (the
// administrator) may change. Then, holding the install lock beside the
// target: first restores and removes what an interrupted run of the helper
// left (only the folders that run recorded in the lock, still this user's
// and not links), then unpacks the package into a folder of its own beside
// the target, gives the new tree the installed folder's owner and group
// throughout and its mode at the top, writes it to disk and switches it in
// with one exchange (two renames back to back where the file system cannot
// exchange). Success once the new tree is in place; the old one is removed
// after, without following any link.
Result<void> install_as_administrator(FileSystem& files, std::span<const std::uint8_t> package,
                                      const std::filesystem::path& target, const AdministratorInstall& how);

// The first steps alone: what an interrupted run left is put back or removed.
Result<void> recover_as_administrator(FileSystem& files, const std::filesystem::path& target,
                                      const AdministratorInstall& how);

}  // namespace qv::shell::updater
