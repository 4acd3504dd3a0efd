#pragma once
// The folders an update makes, named after the product so that what one
// program leaves is never taken for another's, and the removal of what
// interrupted cycles left behind.

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result/result.h"
#include "shell/updater/file_system.h"

namespace qv::shell::updater {

class UpdateFolders {
public:
    // From the product's name ("Quorvanta"): its letters and digits in lower
    // case, every other character as "-". Empty when nothing of it is left.
    static Result<UpdateFolders> for_product(std::string_view product_name);

    // "quorvanta": for file names, the User-Agent and the like.
    const std::string& stem() const { return stem_; }

    // In the temporary folder: the downloaded package ("quorvanta-update-download-").
    std::string download_prefix() const { return stem_ + "-update-download-"; }
    // A new tree being unpacked: in the temporary folder for the
    // administrator's step ("quorvanta-update-new-"), or beside the install
    // target, hidden (".quorvanta-update-new-").
    std::string staging_prefix() const { return stem_ + "-update-new-"; }
    // Beside the install target, hidden: the old tree once the new one is in
    // place (".quorvanta-update-old-").
    std::string old_app_prefix() const { return stem_ + "-update-old-"; }
    static std::string beside(std::string_view prefix) { return "." + std::string(prefix); }
    // Beside the install target, hidden: the lock that lets one install run
    // at a time (".quorvanta-update.lock").
    std::string lock_name() const { return "." + stem_ + "-update.lock"; }

private:
    explicit UpdateFolders(std::string stem) : stem_(std::move(stem)) {}
    std::string stem_;
};

// Where a cycle that could not finish may have left an old tree aside: in a
// folder of old_app_prefix() beside the target, under this name.
inline constexpr std::string_view old_app_name = "current_app";

// Whether `name` is that of a folder made with `prefix` (the prefix and
// mkdtemp's random characters).
bool made_with(std::string_view name, std::string_view prefix);

// How long a run waits for another install of the same target to end.
inline constexpr std::chrono::milliseconds install_lock_wait{60'000};

// Removes what earlier cycles of this user left: folders of these names (and
// only of this user) in the temporary folder and beside `target`, the latter
// under the install lock, so never a running install's. When the
// target is missing and an old tree waits beside it (a cycle ended between
// its two renames), that tree is put back first. Answers the first failure;
// it goes on past it.
Result<void> remove_update_leftovers(FileSystem& files, const UpdateFolders& folders,
                                     const std::filesystem::path& target);

}  // namespace qv::shell::updater
