#include "shell/updater/bundle_install.h"

#include "shell/updater/package_extract.h"
#include "shell/updater/privileged_replace.h"

namespace qv::shell::updater {

namespace fs = std::filesystem;

namespace {

// mkdtemp makes the new folder private; give it the archive's mode for the
// application folder, or else the installed folder's.
void set_folder_permissions(const fs::path& folder, const ExtractedPackage& extracted, const fs::path& target) {
    std::error_code ec;
    fs::perms permissions = extracted.root_permissions ? *extracted.root_permissions : fs::status(target, ec).permissions();
    if (!ec) fs::permissions(folder, permissions & fs::perms::mask, fs::perm_options::replace, ec);
}

class TemporaryFolders {
public:
    TemporaryFolders(FileSystem& files, const fs::path& target) : files_(files), target_(target) {}
    ~TemporaryFolders() {
        if (!extraction.empty()) (void)files_.remove_all(extraction);
        // The backup may hold the only copy of the old application while
        // nothing is at the target: keep it then.
        if (!backup.empty() && !keep_backup && files_.exists(target_)) (void)files_.remove_all(backup);
    }
    TemporaryFolders(const TemporaryFolders&) = delete;
    TemporaryFolders& operator=(const TemporaryFolders&) = delete;

    fs::path backup;
    fs::path extraction;
    bool keep_backup = false;  // it holds the old application, which could not be put back

private:
    FileSystem& files_;
    const fs::path& target_;
};

}  // namespace

Result<void> install_package(std::span<const std::uint8_t> package, const fs::path& target,
                             const InstallEnvironment& env) {
    TemporaryFolders temp(env.files, target);
    auto backup = env.files.make_temp_dir(backup_folder_prefix);
    if (!backup) return std::move(backup).take_error();
    temp.backup = *backup;
    auto extraction = env.files.make_temp_dir(extraction_folder_prefix);
    if (!extraction) return std::move(extraction).take_error();
    temp.extraction = *extraction;

    auto extracted = extract_package(package, temp.extraction);
    if (!extracted) return std::move(extracted).take_error();
    set_folder_permissions(temp.extraction, *extracted, target);

    const fs::path old_app = temp.backup / "current_app";
    const MoveResult aside = env.files.move(target, old_app);
    switch (aside.outcome) {
    case MoveOutcome::moved: {
        if (env.files.exists(target)) {
            if (auto removed = env.files.remove_all(target); !removed) {
                temp.keep_backup = env.files.move(old_app, target).outcome != MoveOutcome::moved;
                return removed;
            }
        }
        const MoveResult placed = env.files.move(temp.extraction, target);
        if (placed.outcome != MoveOutcome::moved) {
            const MoveResult restored = env.files.move(old_app, target);
            if (restored.outcome != MoveOutcome::moved) {
                temp.keep_backup = true;
                return fail("could not move the new app into place (" + placed.error +
                            ") nor the old one back (" + restored.error + "); it is kept at " + old_app.string());
            }
            return fail("could not move the new app into place: " + placed.error);
        }
        break;
    }
    case MoveOutcome::permission_denied:
        if (auto replaced = replace_with_administrator_rights(target, temp.extraction, old_app, env); !replaced)
            return replaced;
        break;
    case MoveOutcome::failed:
        return fail("could not move the installed app aside: " + aside.error);
    }

    (void)env.processes.run({"touch", target.string()});
    return {};
}

}  // namespace qv::shell::updater
