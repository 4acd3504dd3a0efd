#include "shell/updater/bundle_install.h"

#include <string>
#include <vector>

#include "shell/platform/privileged_replace.h"
#include "shell/updater/file_tree.h"
#include "shell/updater/package_extract.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

// mkdtemp makes the new folder private; give it the archive's mode for the
// application folder, or else the installed folder's.
Result<void> set_folder_mode(FileSystem& files, const fs::path& folder, const ExtractedPackage& extracted,
                             const fs::path& target) {
    mode_t mode = 0;
    if (extracted.root_permissions) {
        mode = static_cast<mode_t>(*extracted.root_permissions) & 07777;
    } else {
        FileStatus installed;
        if (FileResult found = files.status(target, installed); !found) return fail(describe(target, found));
        mode = installed.mode;
    }
    if (FileResult moded = files.set_mode(folder, mode); !moded) return fail(describe(folder, moded));
    return {};
}

// The administrator's step runs the replacement as one command: the old
// folder waits at `old_app` until the new one is in place.
Result<void> replace_with_administrator_rights(const fs::path& target, const fs::path& replacement,
                                               const fs::path& old_app, const InstallEnvironment& env) {
    auto status = env.processes.run(platform::privileged_replace_command(target, replacement, old_app));
    if (!status || *status != 0) return fail(std::string(platform::privileged_replace_failure));
    return {};
}

// The unprivileged replacement, once the old folder is at `old_app`.
Result<void> put_new_in_place(const fs::path& target, const fs::path& extraction, const fs::path& old_app,
                              const InstallEnvironment& env, TemporaryFolder& backup) {
    auto put_old_back = [&](std::string error) -> Result<void> {
        const MoveResult restored = move_tree(env.files, old_app, target);
        if (restored.outcome == MoveOutcome::moved) return fail(std::move(error));
        backup.keep();
        return fail(error + "; nor could the old app be put back (" + restored.error + "); it is kept at " +
                    old_app.string());
    };
    if (exists(env.files, target)) {
        if (auto removed = remove_tree(env.files, target); !removed) return put_old_back(removed.error());
    }
    const MoveResult placed = move_tree(env.files, extraction, target);
    if (placed.outcome != MoveOutcome::moved) return put_old_back("could not move the new app into place: " + placed.error);
    return {};
}

}  // namespace

Result<TemporaryFolder> TemporaryFolder::make(FileSystem& files, std::string_view prefix) {
    auto path = files.make_temp_dir(prefix);
    if (!path) return std::move(path).take_error();
    return TemporaryFolder(files, std::move(*path));
}

TemporaryFolder::TemporaryFolder(TemporaryFolder&& other) noexcept
    : files_(other.files_), path_(std::move(other.path_)), kept_(other.kept_) {
    other.path_.clear();
}

TemporaryFolder::~TemporaryFolder() {
    if (!path_.empty() && !kept_) (void)remove_tree(*files_, path_);
}

Result<void> install_package(std::span<const std::uint8_t> package, const fs::path& target,
                             const InstallEnvironment& env, TemporaryFolder& backup) {
    auto extraction = TemporaryFolder::make(env.files, extraction_folder_prefix);
    if (!extraction) return std::move(extraction).take_error();
    const fs::path& new_app = extraction->path();

    auto extracted = extract_package(package, new_app);
    if (!extracted) return std::move(extracted).take_error();
    // An archive with no entries, or none that may be written, holds no
    // application: installing it would leave an empty folder.
    std::vector<std::string> entries;
    if (FileResult listed = env.files.list(new_app, entries); !listed) return fail(describe(new_app, listed));
    if (entries.empty()) return fail("the package holds no application");
    if (auto moded = set_folder_mode(env.files, new_app, *extracted, target); !moded) return moded;

    const fs::path old_app = backup.path() / "current_app";
    const MoveResult aside = move_tree(env.files, target, old_app);
    switch (aside.outcome) {
    case MoveOutcome::moved:
        if (auto placed = put_new_in_place(target, new_app, old_app, env, backup); !placed) return placed;
        break;
    case MoveOutcome::permission_denied:
        if (auto replaced = replace_with_administrator_rights(target, new_app, old_app, env); !replaced)
            return replaced;
        break;
    case MoveOutcome::failed:
        return fail("could not move the installed app aside: " + aside.error);
    }

    (void)env.processes.run({"touch", target.string()});
    return {};
}

Result<void> install_package(std::span<const std::uint8_t> package, const fs::path& target,
                             const InstallEnvironment& env) {
    auto backup = TemporaryFolder::make(env.files, backup_folder_prefix);
    if (!backup) return std::move(backup).take_error();
    return install_package(package, target, env, *backup);
}

}  // namespace qv::shell::updater
