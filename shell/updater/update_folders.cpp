/*
 * Derives the update's folder names from the product name and clears what earlier updates left
 * behind. remove_update_leftovers sweeps two places: the temporary folder for download and staging
 * folders, and the installed application's parent folder for staging and old-app folders, under
 * the install lock. Only folders owned by the current user whose names are a known prefix plus six
 * characters are touched. Every candidate is tried, and the first failure is returned at the end.
 */
#include "shell/updater/update_folders.h"

#include <optional>
#include <vector>

#include "shell/updater/file_tree.h"
#include "shell/updater/install_lock.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

// mkdtemp's random part.
constexpr std::size_t random_length = 6;

// With the system file system status does not follow links, so a symlink named like a leftover is
// not a folder and is left alone.
bool left_by_this_user(FileSystem& files, const fs::path& path) {
    FileStatus status;
    return files.status(path, status) && status.kind == FileKind::folder && status.owner == files.user();
}

// Gathers failures without stopping, so later removals still run and outcome() gives the first
// error.
class Sweep {
public:
    explicit Sweep(FileSystem& files) : files_(files) {}

    void remove(const fs::path& folder) { note(remove_tree(files_, folder)); }
    void note(Result<void> step) {
        if (!step && !first_failure_) first_failure_ = std::move(step).take_error();
    }
    bool clean() const { return !first_failure_; }
    // Rvalue-qualified: called once at the end, moving the kept error out.
    Result<void> outcome() && {
        if (first_failure_) return std::move(*first_failure_);
        return {};
    }

private:
    FileSystem& files_;
    std::optional<Error> first_failure_;
};

std::vector<std::string> names_in(FileSystem& files, const fs::path& folder) {
    std::vector<std::string> names;
    // A folder that cannot be listed is treated as empty.
    if (!files.list(folder, names)) names.clear();
    return names;
}

}  // namespace

bool made_with(std::string_view name, std::string_view prefix) {
    // With prefix "app-", "app-Ab12Cd" matches, while "app-" and "app-Ab12Cdx" do not.
    return name.size() == prefix.size() + random_length && name.starts_with(prefix);
}

Result<UpdateFolders> UpdateFolders::for_product(std::string_view product_name) {
    std::string stem;
    for (const char c : product_name) {
        // Upper-case ASCII letters are lower-cased and anything outside a-z and 0-9 becomes '-',
        // so "My App 2" gives "my-app-2".
        const bool letter_or_digit = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (c >= 'A' && c <= 'Z') stem += static_cast<char>(c - 'A' + 'a');
        else stem += letter_or_digit ? c : '-';
    }
    // An empty name or one without letters or digits, such as "!!", leaves nothing but dashes.
    if (stem.find_first_not_of('-') == std::string::npos)
        return fail("the product name \"" + std::string(product_name) + "\" gives no name for the update's folders");
    return UpdateFolders(std::move(stem));
}

Result<void> remove_update_leftovers(FileSystem& files, const UpdateFolders& folders, const fs::path& target) {
    Sweep sweep(files);
    if (auto temp = files.temp_folder()) {
        for (const auto& name : names_in(files, *temp)) {
            const fs::path path = *temp / name;
            if ((made_with(name, folders.download_prefix()) || made_with(name, folders.staging_prefix())) &&
                left_by_this_user(files, path))
                sweep.remove(path);
        }
    }
    const fs::path parent = target.parent_path();
    // Nothing of this user's can be where this user may not write.
    if (!files.may_change(parent)) return std::move(sweep).outcome();
    // Held for the rest of the sweep, so no other holder of this lock works in the parent folder
    // meanwhile.
    auto lock = InstallLock::acquire(parent, folders.lock_name(), install_lock_wait);
    if (!lock) {
        sweep.note(std::move(lock).take_error());
        return std::move(sweep).outcome();
    }
    const std::string staging = UpdateFolders::beside(folders.staging_prefix());
    const std::string old_app = UpdateFolders::beside(folders.old_app_prefix());
    for (const auto& name : names_in(files, parent)) {
        const fs::path path = parent / name;
        const bool is_old_app = made_with(name, old_app);
        if (!(is_old_app || made_with(name, staging)) || !left_by_this_user(files, path)) continue;
        // An old-app folder with no application at the target holds the only copy, left by a
        // switch that could not put it back, so it is moved back before the folder is removed.
        if (is_old_app && !exists(files, target) && exists(files, path / old_app_name)) {
            if (FileResult back = files.rename(path / old_app_name, target); !back) {
                sweep.note(fail(describe(target, back)));
                continue;  // the one copy of the application stays where it is
            }
        }
        sweep.remove(path);
    }
    // What an administrator's run of this user recorded is gone with the rest.
    if (sweep.clean() && lock->own()) sweep.note(lock->record({}));
    return std::move(sweep).outcome();
}

}  // namespace qv::shell::updater
