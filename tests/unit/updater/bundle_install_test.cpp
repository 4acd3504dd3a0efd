/*
 * Tests install_package, which unpacks an update archive and puts it in place of the installed
 * application folder. It runs through a FileSystem wrapper over the real one, which records
 * renames, can script rename results and injects one EIO fault at a chosen call. A ProcessRunner
 * runs commands for real but answers pkexec's prompt itself. BundleInstall packs a new app under a
 * differently named top folder and installs it over an old one. AdministratorStep makes direct
 * renames of the target fail with EACCES, which sends the install to a pkexec shell command. The
 * last suite injects a fault at each step of a read-only app install in turn, with the temporary
 * folder on another file system.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>
#include <thread>

#include "archive_builder.h"
#include "shell/platform/privileged_replace.h"
#include "shell/updater/bundle_install.h"
#include "shell/updater/file_tree.h"
#include "test_support.h"

namespace qv::shell::updater {
namespace {

using namespace testing;

// The shape read_tree returns: a folder shows as "dir" and a file shows as its contents. The old
// app has share/ and the new one has lib/.
const std::map<std::string, std::string> old_app{{"quorvanta", "old program"}, {"share", "dir"}, {"share/data", "old data"}};
const std::map<std::string, std::string> new_app{{"quorvanta", "new program"}, {"lib", "dir"}, {"lib/extra", "new library"}};

enum class CrossDevice : std::uint8_t { no, simulated };

// `once`: the n-th call of any kind fails, once. `unremovable`: the n-th
// removal outside the temporary folder fails, and so does every later removal
// of that entry (a busy or immutable file).
enum class Fault : std::uint8_t { once, unremovable };

// The real file system, with a hook on renames, and one injected fault with
// EIO (counted from 1). With CrossDevice::simulated, renames between the
// temporary folder and elsewhere fail as between two file systems.
class ScriptedFileSystem final : public FileSystem {
public:
    explicit ScriptedFileSystem(fs::path temp_root, CrossDevice cross = CrossDevice::no)
        : temp_root_(temp_root), cross_(cross), real_(make_system_file_system(std::move(temp_root))) {}

    // A value returned here replaces the real rename, while nullopt falls through to it. The
    // rename is recorded before this hook runs, so scripted failures also appear in renames.
    std::function<std::optional<FileResult>(const fs::path& from, const fs::path& to)> on_rename;
    std::vector<std::pair<fs::path, fs::path>> renames;
    Fault fault = Fault::once;
    // Counters are incremented before they are compared, so the first call counts as 1 and the
    // default of 0 never injects a fault.
    int fail_call = 0;
    int calls = 0;
    // Set when the fault fires; the step loop reads it to tell that a run went past the last call.
    bool failure_injected = false;

    Result<fs::path> make_temp_dir(std::string_view prefix) override {
        // make_temp_dir returns a Result, so here the injected fault becomes a message rather than
        // EIO.
        if (inject()) return fail("injected failure");
        return real_->make_temp_dir(prefix);
    }
    FileResult status(const fs::path& path, FileStatus& status) override {
        if (auto injected = inject()) return *injected;
        return real_->status(path, status);
    }
    FileResult list(const fs::path& folder, std::vector<std::string>& names) override {
        if (auto injected = inject()) return *injected;
        return real_->list(folder, names);
    }
    FileResult rename(const fs::path& from, const fs::path& to) override {
        if (auto injected = inject()) return *injected;
        renames.emplace_back(from, to);
        if (on_rename) {
            if (auto scripted = on_rename(from, to)) return *scripted;
        }
        // EXDEV only when exactly one of the two paths lies in the temporary root, as with a move
        // between two mounts.
        if (cross_ == CrossDevice::simulated && in_temp(from) != in_temp(to)) return FileResult{EXDEV};
        return real_->rename(from, to);
    }
    FileResult make_folder(const fs::path& path) override {
        if (auto injected = inject()) return *injected;
        return real_->make_folder(path);
    }
    FileResult copy_file(const fs::path& from, const fs::path& to) override {
        if (auto injected = inject()) return *injected;
        return real_->copy_file(from, to);
    }
    FileResult copy_link(const fs::path& from, const fs::path& to) override {
        if (auto injected = inject()) return *injected;
        return real_->copy_link(from, to);
    }
    FileResult set_mode(const fs::path& path, mode_t mode) override {
        if (auto injected = inject()) return *injected;
        return real_->set_mode(path, mode);
    }
    FileResult set_times(const fs::path& path, const FileStatus& times) override {
        if (auto injected = inject()) return *injected;
        return real_->set_times(path, times);
    }
    FileResult remove(const fs::path& path) override {
        if (auto injected = inject()) return *injected;
        // Only removals outside the temporary root are counted. Cleanup of the temporary folder
        // can therefore still succeed while one app entry stays stuck.
        if (fault == Fault::unremovable && !in_temp(path)) {
            if (unremovable_.contains(path)) return FileResult{EIO};
            if (++removals_ == fail_call) {
                failure_injected = true;
                unremovable_.insert(path);
                return FileResult{EIO};
            }
        }
        return real_->remove(path);
    }
    bool may_change(const fs::path& folder) override { return real_->may_change(folder); }
    uid_t user() override { return real_->user(); }

private:
    std::optional<FileResult> inject() {
        // In once mode, with fail_call 3, the third call of any kind returns EIO and every other
        // call goes through.
        if (fault != Fault::once || ++calls != fail_call) return std::nullopt;
        failure_injected = true;
        return FileResult{EIO};
    }
    bool in_temp(const fs::path& path) const {
        // A relative path of "." (the root itself) or one going down from it counts as inside. A
        // path going up through "..", or an empty result when no relative path exists, counts as
        // outside. Example: with root /d/tmp, /d/tmp/x gives "x", which is inside; /d/apps gives
        // "../apps", which is outside.
        const auto relative = path.lexically_relative(temp_root_);
        return !relative.empty() && *relative.begin() != "..";
    }

    fs::path temp_root_;
    CrossDevice cross_;
    std::unique_ptr<FileSystem> real_;
    int removals_ = 0;
    std::set<fs::path> unremovable_;
};

enum class Prompt : std::uint8_t { authorised, cancelled };

// Runs tools for real; "pkexec" is not asked for a password: an authorised
// prompt runs the rest of the command as it is, a cancelled one answers 126
// as pkexec does.
class RecordingRunner final : public ProcessRunner {
public:
    Prompt prompt = Prompt::authorised;
    std::vector<std::vector<std::string>> commands;
    std::thread::id pkexec_thread;

    // Every command is recorded. For pkexec, the caller's thread is noted. A cancelled prompt
    // returns 126 without running anything; an authorised one runs the command without its first
    // word.
    Result<int> run(const std::vector<std::string>& argv) override {
        commands.push_back(argv);
        if (argv.at(0) != "pkexec") return real_->run(argv);
        pkexec_thread = std::this_thread::get_id();
        if (prompt == Prompt::cancelled) return 126;
        return real_->run(std::vector<std::string>(argv.begin() + 1, argv.end()));
    }

private:
    std::unique_ptr<ProcessRunner> real_ = make_system_process_runner();
};

// A view over the string's bytes, valid only while the string lives; package_ is a member for that
// reason.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

bool starts_with_prefix(const fs::path& path, std::string_view prefix) {
    return path.filename().string().starts_with(prefix);
}

class BundleInstall : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_root());
        // The old app at the target, plus the new one staged under the folder name the package
        // uses.
        write_tree(target(), {{"quorvanta", "old program"}, {"share/data", "old data"}});
        // The package calls its folder otherwise; the installed one keeps its name.
        write_tree(dir_.path() / "staging/Quorvanta-2.0.0", {{"quorvanta", "new program"}, {"lib/extra", "new library"}});
        // The packed top folder's mode, which ReplacesTheFolderInPlace expects to find on the
        // target afterwards.
        fs::permissions(dir_.path() / "staging/Quorvanta-2.0.0", static_cast<fs::perms>(0755));
        pack_folder(dir_.path() / "staging", "Quorvanta-2.0.0", dir_.path() / "package.tar.gz");
        package_ = read_text(dir_.path() / "package.tar.gz");
    }

    virtual fs::path temp_root() const { return dir_.path() / "tmp"; }
    fs::path target() const { return dir_.path() / "apps/Quorvanta"; }

    Result<void> install(const fs::path& to) { return install_package(bytes_of(package_), to, {files_, runner_}); }
    Result<void> install() { return install(target()); }

    bool temp_root_is_empty() const { return fs::is_empty(temp_root()); }

    TempFolder dir_;
    // Declared after dir_, so dir_ already exists when temp_root() builds this path.
    ScriptedFileSystem files_{temp_root()};
    RecordingRunner runner_;
    std::string package_;
};

TEST_F(BundleInstall, ReplacesTheFolderInPlace) {
    auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    EXPECT_EQ(fs::status(target()).permissions() & fs::perms::mask, static_cast<fs::perms>(0755));
    EXPECT_TRUE(temp_root_is_empty());
    ASSERT_FALSE(runner_.commands.empty());
    // After a successful install, the last command run is touch on the target folder.
    EXPECT_EQ(runner_.commands.back(), (std::vector<std::string>{"touch", target().string()}));
}

TEST_F(BundleInstall, PutsTheOldFolderBackWhenTheNewOneCannotBePlaced) {
    // Only the move of the extracted folder into place fails; the old folder must then be moved
    // back.
    files_.on_rename = [](const fs::path& from, const fs::path&) -> std::optional<FileResult> {
        if (starts_with_prefix(from, extraction_folder_prefix)) return FileResult{ENOSPC};
        return std::nullopt;
    };
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(std::strerror(ENOSPC)), std::string::npos) << result.error();
    // Three renames: the target aside to current_app, the new folder into place (fails), and
    // current_app back to the target.
    ASSERT_EQ(files_.renames.size(), 3u);  // aside, new into place (failed), back
    EXPECT_EQ(files_.renames[0].first, target());
    EXPECT_EQ(files_.renames[0].second.filename(), "current_app");
    EXPECT_EQ(files_.renames[2].second, target());
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(temp_root_is_empty());
}

TEST_F(BundleInstall, KeepsTheOldFolderWhenItCannotBePutBack) {
    files_.on_rename = [this](const fs::path& from, const fs::path& to) -> std::optional<FileResult> {
        if (starts_with_prefix(from, extraction_folder_prefix)) return FileResult{ENOSPC};
        // Moving the backup back to the target also fails, so the backup must survive with the old
        // contents.
        if (to == target()) return FileResult{EBUSY};
        return std::nullopt;
    };
    ASSERT_FALSE(install());
    // Nothing at the target: the backup holds the only copy and stays.
    ASSERT_EQ(files_.renames.size(), 3u);
    EXPECT_EQ(read_tree(files_.renames[0].second), old_app);
}

TEST_F(BundleInstall, ABrokenPackageChangesNothing) {
    // Cut to half its length, so the archive cannot be read to its end.
    package_ = package_.substr(0, package_.size() / 2);
    ASSERT_FALSE(install());
    EXPECT_TRUE(files_.renames.empty());
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(temp_root_is_empty());
}

// A correctly packed archive that yields nothing to install must not replace
// the application with an empty folder.
TEST_F(BundleInstall, APackageWithoutAnApplicationChangesNothing) {
    // Each of these yields nothing installable, and each must give the same error.
    const std::vector<std::pair<std::string, std::vector<ArchiveEntry>>> packages = {
        {"no entries", {}},
        {"only the folder itself", {folder_entry("Quorvanta/")}},
        {"only unsafe entries", {file_entry("/etc/evil", "x"), file_entry("Quorvanta/../../evil", "x")}},
    };
    for (const auto& [name, entries] : packages) {
        package_ = make_archive(entries);
        auto result = install();
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), "the package holds no application") << name;
        EXPECT_EQ(read_tree(target()), old_app) << name;
        EXPECT_TRUE(temp_root_is_empty()) << name;
    }
}

TEST_F(BundleInstall, AnotherFailureMovingAsideChangesNothing) {
    // Every rename fails with EBUSY, including the first move aside. That is not a permission
    // error, so no command is run.
    files_.on_rename = [](const fs::path&, const fs::path&) -> std::optional<FileResult> { return FileResult{EBUSY}; };
    ASSERT_FALSE(install());
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(temp_root_is_empty());
    EXPECT_TRUE(runner_.commands.empty());
}

class AdministratorStep : public BundleInstall {
protected:
    void SetUp() override {
        BundleInstall::SetUp();
        files_.on_rename = [](const fs::path& from, const fs::path&) -> std::optional<FileResult> {
            // Fails any rename of a folder named like the target, including the target with the
            // odd name used below. This forces the pkexec fallback.
            if (from.filename() == "Quorvanta" || from.filename().string().starts_with("Quorvanta "))
                return FileResult{EACCES};
            return std::nullopt;
        };
    }
};

// The password prompt may stay open for minutes: the step runs on the thread
// that installs (the update thread), never on the event loop.
TEST_F(AdministratorStep, RunsPkexecOnTheInstallingThreadWithThePathsAsArguments) {
    auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    EXPECT_TRUE(temp_root_is_empty());
    // The prompt runs on the thread that called install, here the test's own thread.
    EXPECT_EQ(runner_.pkexec_thread, std::this_thread::get_id());

    const auto& command = runner_.commands.at(0);
    // The paths are passed as separate arguments after the script, not written into it: positions
    // 5 to 7 hold the target, the extracted folder and the backup.
    ASSERT_EQ(command.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(command.begin(), command.begin() + 3),
              (std::vector<std::string>{"pkexec", "/bin/sh", "-c"}));
    EXPECT_EQ(command[5], target().string());
    EXPECT_TRUE(starts_with_prefix(command[6], extraction_folder_prefix));
    EXPECT_EQ(fs::path(command[7]).filename(), "current_app");
}

TEST_F(AdministratorStep, TakesEveryCharacterOfThePathsLiterally) {
    // A target name full of shell quoting and substitution characters; after the install, no file
    // named pwned may appear in the working folder or beside the app.
    const fs::path tricky = dir_.path() / "apps/Quorvanta $(touch pwned) `id` ';' \"x\"";
    fs::rename(target(), tricky);
    auto result = install(tricky);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(tricky), new_app);
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(dir_.path() / "apps/pwned"));
}

TEST_F(AdministratorStep, ACancelledPromptLeavesTheFolderUntouched) {
    runner_.prompt = Prompt::cancelled;
    auto result = install();
    ASSERT_FALSE(result);
    // The 126 from a cancelled prompt is reported with this message, and the old folder stays at
    // the target.
    EXPECT_EQ(result.error(), "Failed to move the new app into place");
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(temp_root_is_empty());
}

// A system-wide install belongs to another user than the one who updates:
// the new folder gets the old one's owner, group and mode, all through.
TEST_F(AdministratorStep, KeepsTheOwnerGroupAndModeOfTheInstalledFolder) {
    // Giving files to another user needs root, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    constexpr uid_t other_user = 65534;
    constexpr gid_t other_group = 65534;
    ASSERT_EQ(::chown(target().c_str(), other_user, other_group), 0);
    ASSERT_EQ(::chmod(target().c_str(), 0750), 0);
    auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    // lstat checks each entry itself, so symlinks must carry the owner and group too.
    for (const auto& entry : fs::recursive_directory_iterator(target())) {
        struct stat st {};
        ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, other_user) << entry.path();
        EXPECT_EQ(st.st_gid, other_group) << entry.path();
    }
    struct stat top {};
    ASSERT_EQ(::lstat(target().c_str(), &top), 0);
    EXPECT_EQ(top.st_uid, other_user);
    EXPECT_EQ(top.st_gid, other_group);
    // The installed folder keeps its old mode of 0750, not the package's 0755.
    EXPECT_EQ(top.st_mode & 07777, 0750u);
    EXPECT_TRUE(temp_root_is_empty());
}

TEST(PrivilegedReplaceScript, PutsTheOldFolderBackWhenTheSecondMoveFails) {
    TempFolder dir;
    write_tree(dir.path() / "app", {{"quorvanta", "old program"}});
    // The new folder does not exist, so the script's second move fails; it must put the app back
    // and leave no backup behind.
    auto command = platform::privileged_replace_command(dir.path() / "app", dir.path() / "missing", dir.path() / "old");
    // Drops the leading pkexec so the script runs as the current user.
    command.erase(command.begin());  // run without pkexec
    EXPECT_NE(run_tool(command), 0);
    EXPECT_EQ(read_tree(dir.path() / "app"), (std::map<std::string, std::string>{{"quorvanta", "old program"}}));
    EXPECT_FALSE(fs::exists(dir.path() / "old"));
}

// A tmpfs of its own, as the usual /tmp: mounted when the tests run as root
// (and may mount), else not there.
class TmpfsMount {
public:
    explicit TmpfsMount(fs::path at) : at_(std::move(at)) {
        fs::create_directories(at_);
        // Mounted only when running as root and the mount succeeds; otherwise the folder stays on
        // the same file system as the app.
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64m,mode=0700") == 0;
    }
    ~TmpfsMount() {
        // A detached unmount also succeeds while something inside is still open.
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// A read-only application folder (0555, with read-only folders and files in
// it) and the temporary folder on another file system: a real tmpfs where the
// machine allows, a stand-in that answers EXDEV otherwise. Every step of the
// install is made to fail in turn.
class ReadOnlyAppAcrossFileSystems : public ::testing::TestWithParam<Fault> {
protected:
    void SetUp() override {
        package_ = make_archive({folder_entry("Quorvanta-2.0.0/", 0555), file_entry("Quorvanta-2.0.0/quorvanta", "new program", 0755),
                                 folder_entry("Quorvanta-2.0.0/lib", 0555),
                                 file_entry("Quorvanta-2.0.0/lib/extra", "new library", 0444),
                                 symlink_entry("Quorvanta-2.0.0/current", "lib/extra")});
    }

    void install_old_app() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(target(), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // A previous run left read-only folders, so owner permissions are added to each one
            // before remove_all. The error_code overloads let the first call pass when nothing
            // exists yet.
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::permissions(target(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(target(), ec);
        write_tree(target(), {{"quorvanta", "old program"}, {"share/data", "old data"}});
        fs::create_symlink("share/data", target() / "current");
        // Modes are set after all contents are written, deepest first and the target last, because
        // nothing can be created inside a 0555 folder.
        fs::permissions(target() / "share/data", static_cast<fs::perms>(0444));
        fs::permissions(target() / "quorvanta", static_cast<fs::perms>(0555));
        fs::permissions(target() / "share", static_cast<fs::perms>(0555));
        fs::permissions(target(), static_cast<fs::perms>(0555));
    }

    fs::path target() const { return dir_.path() / "apps/Quorvanta"; }
    fs::path temp_root() const { return dir_.path() / "tmpfs"; }
    // With a real tmpfs the file system gives EXDEV itself; otherwise the wrapper simulates it.
    CrossDevice cross_device() const { return tmpfs_.mounted() ? CrossDevice::no : CrossDevice::simulated; }

    TempFolder dir_;
    TmpfsMount tmpfs_{temp_root()};
    RecordingRunner runner_;
    std::string package_;
};

TEST_P(ReadOnlyAppAcrossFileSystems, EveryStepEndsInstalledOrWithTheOldFolderWholeAndNoTemporaryFolderLeft) {
    install_old_app();
    // Captured once; each step rebuilds the same tree, so every failed run is compared with this
    // snapshot.
    const auto old_tree = read_tree_and_modes(target());
    const std::map<std::string, std::string> new_tree{
        {".", "0555 dir"},           {"quorvanta", "0755 new program"}, {"lib", "0555 dir"},
        {"lib/extra", "0444 new library"}, {"current", "0777 -> lib/extra"}};
    int failed = 0;
    int installed = 0;
    // Step k makes the k-th counted call fail. The loop stops at the first run that never reached
    // its fault; 5000 only bounds it.
    for (int step = 1; step < 5000; ++step) {
        install_old_app();
        ScriptedFileSystem files(temp_root(), cross_device());
        files.fault = GetParam();
        files.fail_call = step;
        auto result = install_package(bytes_of(package_), target(), {files, runner_});
        if (result) {
            ++installed;
            EXPECT_EQ(read_tree_and_modes(target()), new_tree) << "step " << step;
        } else {
            ++failed;
            EXPECT_EQ(read_tree_and_modes(target()), old_tree) << "step " << step << ": " << result.error();
        }
        EXPECT_TRUE(fs::is_empty(temp_root())) << "step " << step;
        // The fault never fired, so step was greater than the number of calls the install makes.
        if (!files.failure_injected) {
            // Past the last step: this run went through undisturbed.
            EXPECT_TRUE(result) << result.error();
            break;
        }
    }
    // More than one step must have failed, and at least one run must have installed the new app.
    EXPECT_GT(failed, 1);
    EXPECT_GE(installed, 1);
    if (!tmpfs_.mounted()) std::cout << "(the temporary folder's other file system was simulated)\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, ReadOnlyAppAcrossFileSystems, ::testing::Values(Fault::once, Fault::unremovable),
                         [](const auto& param_info) {
                             return std::string(param_info.param == Fault::once ? "AnyStepFailsOnce"
                                                                                : "AnEntryCannotBeRemoved");
                         });

}  // namespace
}  // namespace qv::shell::updater
