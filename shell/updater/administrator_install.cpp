#include "shell/updater/administrator_install.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "shell/updater/file_tree.h"
#include "shell/updater/install_lock.h"
#include "shell/updater/staged_switch.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

Result<fs::path> checked_target(const fs::path& target) {
    const std::string name = target.filename().string();
    if (!target.is_absolute() || target != target.lexically_normal() || name.empty() || name == "." || name == "..")
        return fail("the install target must be the absolute path of a folder: " + target.string());
    return target;
}

// Where only the administrator may add, remove or rename entries, nothing
// can be slipped between the steps below.
Result<void> check_parent(FileSystem& files, const fs::path& parent) {
    FileStatus status;
    if (FileResult found = files.status(parent, status); !found) return failure(parent, found);
    if (status.kind != FileKind::folder) return fail(parent.string() + " is not a folder");
    if (status.owner != files.user() || (status.mode & 022) != 0)
        return fail("refusing to install into " + parent.string() +
                    ": others than the administrator may change that folder");
    return {};
}

// The folders this run made beside the target, kept in the lock's record
// while they exist.
class MadeFolders {
public:
    MadeFolders(FileSystem& files, InstallLock& lock, fs::path parent)
        : files_(files), lock_(lock), parent_(std::move(parent)), names_(lock.recorded()) {}

    const std::vector<std::string>& names() const { return names_; }

    Result<fs::path> make(const std::string& prefix) {
        auto made = files_.make_unique_folder(parent_, prefix);
        if (!made) return made;
        names_.push_back(made->filename().string());
        if (auto recorded = lock_.record(names_); !recorded) {
            (void)remove(*made);
            return std::move(recorded).take_error();
        }
        return made;
    }

    // Drops it from the record, leaving it where it is.
    Result<void> forget(const fs::path& folder) {
        std::erase(names_, folder.filename().string());
        return lock_.record(names_);
    }

    // Removes it (never following a link) and, once gone, its record.
    Result<void> remove(const fs::path& folder) {
        if (FileResult removed = files_.remove_tree_in_place(folder); !removed) return failure(folder, removed);
        std::erase(names_, folder.filename().string());
        return lock_.record(names_);
    }

private:
    FileSystem& files_;
    InstallLock& lock_;
    fs::path parent_;
    std::vector<std::string> names_;
};

// A recorded folder is acted on only when it is still a folder (not a link)
// of this user's, of the helper's names.
bool recorded_folder(FileSystem& files, const UpdateFolders& folders, const fs::path& path) {
    const std::string name = path.filename().string();
    if (!made_with(name, UpdateFolders::beside(folders.staging_prefix())) &&
        !made_with(name, UpdateFolders::beside(folders.old_app_prefix())))
        return false;
    FileStatus status;
    return files.status(path, status) && status.kind == FileKind::folder && status.owner == files.user();
}

Result<void> recover(FileSystem& files, MadeFolders& made, const fs::path& target, const UpdateFolders& folders) {
    const fs::path parent = target.parent_path();
    std::optional<Error> first_failure;
    for (const std::string& name : std::vector<std::string>(made.names())) {
        const fs::path path = parent / name;
        if (!recorded_folder(files, folders, path)) {
            (void)made.forget(path);  // not what that run made, or gone
            continue;
        }
        const fs::path old_app = path / old_app_name;
        FileStatus status;
        if (!exists(files, target) && files.status(old_app, status) && status.kind == FileKind::folder) {
            if (FileResult back = files.rename(old_app, target); !back) {
                if (!first_failure) first_failure = failure(target, back);
                continue;  // the one copy of the application stays where it is
            }
        }
        if (auto removed = made.remove(path); !removed && !first_failure) first_failure = std::move(removed).take_error();
    }
    if (first_failure) return std::move(*first_failure);
    return {};
}

// Every entry below `folder` gets `owner` and `group`, links themselves, the
// folder itself last.
Result<void> give_tree(FileSystem& files, const fs::path& folder, uid_t owner, gid_t group) {
    std::vector<std::string> names;
    if (FileResult listed = files.list(folder, names); !listed) return failure(folder, listed);
    for (const auto& name : names) {
        const fs::path path = folder / name;
        FileStatus status;
        if (FileResult found = files.status(path, status); !found) return failure(path, found);
        if (status.kind == FileKind::folder) {
            if (auto given = give_tree(files, path, owner, group); !given) return given;
        } else if (FileResult given = files.set_owner(path, owner, group); !given) {
            return failure(path, given);
        }
    }
    if (FileResult given = files.set_owner(folder, owner, group); !given) return failure(folder, given);
    return {};
}

struct Locked {
    InstallLock lock;
    fs::path parent;
};

Result<Locked> lock_beside(FileSystem& files, const fs::path& target, const AdministratorInstall& how) {
    auto checked = checked_target(target);
    if (!checked) return std::move(checked).take_error();
    const fs::path parent = target.parent_path();
    if (auto safe = check_parent(files, parent); !safe) return std::move(safe).take_error();
    auto lock = InstallLock::acquire(parent, how.folders.lock_name(), how.lock_wait);
    if (!lock) return std::move(lock).take_error();
    return Locked{std::move(*lock), parent};
}

}  // namespace

Result<void> recover_as_administrator(FileSystem& files, const fs::path& target, const AdministratorInstall& how) {
    auto locked = lock_beside(files, target, how);
    if (!locked) return std::move(locked).take_error();
    MadeFolders made(files, locked->lock, locked->parent);
    return recover(files, made, target, how.folders);
}

Result<void> install_as_administrator(FileSystem& files, std::span<const std::uint8_t> package, const fs::path& target,
                                      const AdministratorInstall& how) {
    auto locked = lock_beside(files, target, how);
    if (!locked) return std::move(locked).take_error();
    MadeFolders made(files, locked->lock, locked->parent);
    if (auto recovered = recover(files, made, target, how.folders); !recovered) return recovered;

    FileStatus installed;
    if (FileResult found = files.status(target, installed); !found) return failure(target, found);
    if (installed.kind != FileKind::folder) return fail(target.string() + " is not a folder");

    auto staged = made.make(UpdateFolders::beside(how.folders.staging_prefix()));
    if (!staged) return std::move(staged).take_error();
    std::optional<fs::path> aside;
    OldTree old_tree = OldTree::back_at_target;
    auto switched = [&]() -> Result<void> {
        auto unpacked = unpack_application(files, package, *staged, how.executable, how.limits);
        if (!unpacked) return std::move(unpacked).take_error();
        // Ready in every respect before the switch: once it is done, the
        // install is.
        if (auto given = give_tree(files, *staged, installed.owner, installed.group); !given) return given;
        if (FileResult moded = files.set_mode(*staged, installed.mode); !moded) return failure(*staged, moded);
        if (FileResult synced = files.sync(*staged); !synced) return failure(*staged, synced);
        auto make_aside = [&] { return made.make(UpdateFolders::beside(how.folders.old_app_prefix())); };
        return switch_into_place(files, *staged, target, make_aside, aside, old_tree);
    }();
    // Left in the record, what cannot be removed now goes at the next run;
    // an old tree that could not go back waits there for it.
    (void)made.remove(*staged);
    if (aside && old_tree != OldTree::kept_aside) (void)made.remove(*aside);
    return switched;
}

}  // namespace qv::shell::updater
