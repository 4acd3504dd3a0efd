#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <iostream>
#include <random>
#include <set>
#include <thread>

#include "archive_builder.h"
#include "shell/platform/privileged_replace.h"
#include "shell/updater/administrator_install.h"
#include "shell/updater/bundle_install.h"
#include "shell/updater/install_lock.h"
#include "shell/updater/file_tree.h"
#include "test_support.h"

namespace qv::shell::updater {
namespace {

using namespace testing;

const std::map<std::string, std::string> old_app{{"quorvanta", "old program"}, {"share", "dir"}, {"share/data", "old data"}};
const std::map<std::string, std::string> new_app{{"quorvanta", "new program"}, {"lib", "dir"}, {"lib/extra", "new library"}};

const UpdateFolders& quorvanta_folders() {
    static const UpdateFolders folders = *UpdateFolders::for_product("Quorvanta");
    return folders;
}

// Whether the file system swaps two entries in one step (most local ones do).
enum class Exchange : std::uint8_t { supported, unsupported };

// `once`: the n-th call of any kind fails, once. `stop`: from the n-th call
// on every call fails, as if the process had ended there (its clean-up never
// runs). `unremovable`: the n-th removal outside the temporary folder fails,
// and so does every later removal of that entry (a busy or immutable file).
enum class Fault : std::uint8_t { once, stop, unremovable };

// The real file system, with hooks on renames and exchanges, folders it
// says this user may not change, and one injected fault with EIO (counted
// from 1).
class ScriptedFileSystem final : public FileSystem {
public:
    explicit ScriptedFileSystem(fs::path temp_root, Exchange exchange = Exchange::supported)
        : temp_root_(temp_root), exchange_(exchange), real_(make_system_file_system(std::move(temp_root))) {}

    using Hook = std::function<std::optional<FileResult>(const fs::path& from, const fs::path& to)>;
    Hook on_rename;
    Hook on_exchange;
    std::vector<std::pair<fs::path, fs::path>> renames;
    int exchanges = 0;
    int syncs = 0;
    // How many syncs had happened when the first switching rename or
    // exchange came; -1 before one came.
    int syncs_at_switch = -1;
    std::set<fs::path> unchangeable;
    Fault fault = Fault::once;
    int fail_call = 0;
    int calls = 0;
    bool failure_injected = false;

    Result<fs::path> temp_folder() override { return temp_root_; }
    Result<fs::path> make_unique_folder(const fs::path& parent, std::string_view prefix) override {
        if (inject()) return fail("injected failure");
        return real_->make_unique_folder(parent, prefix);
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
        note_switch();
        if (on_rename) {
            if (auto scripted = on_rename(from, to)) return *scripted;
        }
        return real_->rename(from, to);
    }
    FileResult exchange(const fs::path& first, const fs::path& second) override {
        if (auto injected = inject()) return *injected;
        ++exchanges;
        if (exchange_ == Exchange::unsupported) return FileResult{EINVAL};
        note_switch();
        if (on_exchange) {
            if (auto scripted = on_exchange(first, second)) return *scripted;
        }
        return real_->exchange(first, second);
    }
    FileResult set_mode(const fs::path& path, mode_t mode) override {
        if (auto injected = inject()) return *injected;
        return real_->set_mode(path, mode);
    }
    FileResult set_owner(const fs::path& path, uid_t owner, gid_t group) override {
        if (auto injected = inject()) return *injected;
        return real_->set_owner(path, owner, group);
    }
    // Counted only: what matters here is when it comes; the helper's tests
    // sync for real.
    FileResult sync(const fs::path&) override {
        if (auto injected = inject()) return *injected;
        ++syncs;
        return {};
    }
    FileResult remove(const fs::path& path) override {
        if (auto injected = inject()) return *injected;
        if (auto unremovable = unremovable_now(path)) return *unremovable;
        return real_->remove(path);
    }
    FileResult remove_tree_in_place(const fs::path& path) override {
        if (auto injected = inject()) return *injected;
        if (auto unremovable = unremovable_now(path)) return *unremovable;
        return real_->remove_tree_in_place(path);
    }
    bool may_change(const fs::path& folder) override {
        return !unchangeable.contains(folder) && real_->may_change(folder);
    }
    uid_t user() override { return real_->user(); }

private:
    void note_switch() {
        if (syncs_at_switch < 0) syncs_at_switch = syncs;
    }
    std::optional<FileResult> unremovable_now(const fs::path& path) {
        if (fault != Fault::unremovable || in_temp(path)) return std::nullopt;
        if (unremovable_.contains(path)) return FileResult{EIO};
        if (++removals_ != fail_call) return std::nullopt;
        failure_injected = true;
        unremovable_.insert(path);
        return FileResult{EIO};
    }
    std::optional<FileResult> inject() {
        if (fault == Fault::unremovable) return std::nullopt;
        ++calls;
        if (fault == Fault::once ? calls != fail_call : calls < fail_call || fail_call == 0) return std::nullopt;
        failure_injected = true;
        return FileResult{EIO};
    }
    bool in_temp(const fs::path& path) const {
        const auto relative = path.lexically_relative(temp_root_);
        return !relative.empty() && *relative.begin() != "..";
    }

    fs::path temp_root_;
    Exchange exchange_;
    std::unique_ptr<FileSystem> real_;
    int removals_ = 0;
    std::set<fs::path> unremovable_;
};

enum class Prompt : std::uint8_t { authorised, cancelled };

// Runs tools for real; pkexec is not asked for a password: an authorised
// prompt runs the rest of the command as it is (the tests run as root in CI,
// where the helper gets the rights it has with pkexec), a cancelled one
// answers 126 as pkexec does.
class RecordingRunner final : public ProcessRunner {
public:
    Prompt prompt = Prompt::authorised;
    std::vector<std::vector<std::string>> commands;
    std::thread::id pkexec_thread;

    Result<int> run(const std::vector<std::string>& argv) override {
        commands.push_back(argv);
        if (argv.at(0) != "/usr/bin/pkexec") return real_->run(argv);
        pkexec_thread = std::this_thread::get_id();
        if (prompt == Prompt::cancelled) return 126;
        return real_->run(std::vector<std::string>(argv.begin() + 1, argv.end()));
    }

private:
    std::unique_ptr<ProcessRunner> real_ = make_system_process_runner();
};

bool starts_with_prefix(const fs::path& path, std::string_view prefix) {
    return path.filename().string().starts_with(prefix);
}

// The helper as built, beside the program.
const fs::path update_helper = QV_UPDATE_HELPER;

InstallEnvironment environment(FileSystem& files, ProcessRunner& runner) {
    return {.files = files, .processes = runner, .folders = quorvanta_folders(), .executable = "quorvanta",
            .administrator_helper = update_helper};
}

// Only a helper that the administrator alone may change is run with the
// administrator's rights: the one in the build folder is, when it belongs
// to root.
bool helper_is_trusted() { return static_cast<bool>(platform::trusted_helper_path(update_helper)); }

class BundleInstall : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_root());
        write_tree(target(), {{"quorvanta", "old program"}, {"share/data", "old data"}});
        // The package calls its folder otherwise; the installed one keeps its name.
        write_tree(dir_.path() / "staging/Quorvanta-2.0.0", {{"quorvanta", "new program"}, {"lib/extra", "new library"}});
        fs::permissions(dir_.path() / "staging/Quorvanta-2.0.0", static_cast<fs::perms>(0755));
        fs::permissions(dir_.path() / "staging/Quorvanta-2.0.0/quorvanta", static_cast<fs::perms>(0755));
        pack_folder(dir_.path() / "staging", "Quorvanta-2.0.0", dir_.path() / "package.tar.gz");
        package_ = read_text(dir_.path() / "package.tar.gz");
    }

    fs::path temp_root() const { return dir_.path() / "tmp"; }
    fs::path apps() const { return dir_.path() / "apps"; }
    fs::path target() const { return apps() / "Quorvanta"; }

    Result<void> install(const fs::path& to) { return install_package(bytes_of(package_), to, environment(files_, runner_)); }
    Result<void> install() { return install(target()); }

    // Nothing of the install left in the temporary folder or beside the target.
    bool nothing_left() const { return fs::is_empty(temp_root()) && others_in(apps(), "Quorvanta").empty(); }

    TempFolder dir_;
    ScriptedFileSystem files_{temp_root()};
    RecordingRunner runner_;
    std::string package_;
};

TEST_F(BundleInstall, ReplacesTheFolderInPlaceWithOneExchangeBesideIt) {
    auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    EXPECT_EQ(fs::status(target()).permissions() & fs::perms::mask, static_cast<fs::perms>(0755));
    EXPECT_EQ(files_.exchanges, 1);
    EXPECT_TRUE(files_.renames.empty());
    EXPECT_TRUE(nothing_left()) << ::testing::PrintToString(others_in(apps()));
    ASSERT_FALSE(runner_.commands.empty());
    EXPECT_EQ(runner_.commands.back(), (std::vector<std::string>{"/usr/bin/touch", target().string()}));
    EXPECT_EQ(files_.syncs_at_switch, 1) << "the new tree must reach the disk before the switch";
}

TEST_F(BundleInstall, WithoutExchangeMovesTheOldFolderAsideBesideTheTarget) {
    ScriptedFileSystem files(temp_root(), Exchange::unsupported);
    auto result = install_package(bytes_of(package_), target(), environment(files, runner_));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    ASSERT_EQ(files.renames.size(), 2u);  // aside, new into place
    EXPECT_EQ(files.renames[0].first, target());
    EXPECT_EQ(files.renames[0].second.parent_path().parent_path(), apps());
    EXPECT_EQ(files.renames[1].second, target());
    EXPECT_EQ(files.renames[1].first.parent_path(), apps());
    EXPECT_TRUE(nothing_left());
}

TEST_F(BundleInstall, PutsTheOldFolderBackWhenTheNewOneCannotBePlaced) {
    ScriptedFileSystem files(temp_root(), Exchange::unsupported);
    files.on_rename = [&](const fs::path& from, const fs::path&) -> std::optional<FileResult> {
        if (starts_with_prefix(from, "." + quorvanta_folders().staging_prefix())) return FileResult{ENOSPC};
        return std::nullopt;
    };
    auto result = install_package(bytes_of(package_), target(), environment(files, runner_));
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(std::strerror(ENOSPC)), std::string::npos) << result.error();
    ASSERT_EQ(files.renames.size(), 3u);  // aside, new into place (failed), back
    EXPECT_EQ(files.renames[2].second, target());
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(nothing_left());
}

// Nothing at the target: the old folder beside it holds the only copy and
// stays, and the next start of the updater puts it back.
TEST_F(BundleInstall, KeepsTheOldFolderWhenItCannotBePutBackAndTheNextStartRestoresIt) {
    ScriptedFileSystem files(temp_root(), Exchange::unsupported);
    files.on_rename = [&](const fs::path& from, const fs::path& to) -> std::optional<FileResult> {
        if (starts_with_prefix(from, "." + quorvanta_folders().staging_prefix())) return FileResult{ENOSPC};
        if (to == target()) return FileResult{EBUSY};
        return std::nullopt;
    };
    ASSERT_FALSE(install_package(bytes_of(package_), target(), environment(files, runner_)));
    ASSERT_EQ(files.renames.size(), 3u);
    EXPECT_FALSE(fs::exists(target()));
    EXPECT_EQ(read_tree(files.renames[0].second), old_app);

    const auto real = make_system_file_system(temp_root());
    auto cleared = remove_update_leftovers(*real, quorvanta_folders(), target());
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(nothing_left());
}

TEST_F(BundleInstall, AFailedExchangeChangesNothing) {
    files_.on_exchange = [](const fs::path&, const fs::path&) -> std::optional<FileResult> { return FileResult{EBUSY}; };
    ASSERT_FALSE(install());
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(nothing_left());
    EXPECT_TRUE(runner_.commands.empty());
}

TEST_F(BundleInstall, ABrokenPackageChangesNothing) {
    package_ = package_.substr(0, package_.size() / 2);
    ASSERT_FALSE(install());
    EXPECT_TRUE(files_.renames.empty());
    EXPECT_EQ(files_.exchanges, 0);
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(nothing_left());
}

// A correctly packed and signed archive that lacks the program must not
// replace the application: the running program's file must be there, a
// regular file that may be run.
TEST_F(BundleInstall, APackageWithoutTheProgramChangesNothing) {
    const std::vector<std::pair<std::string, std::vector<ArchiveEntry>>> packages = {
        {"no entries", {}},
        {"only the folder itself", {folder_entry("Quorvanta/")}},
        {"only unsafe entries", {file_entry("/etc/evil", "x"), file_entry("Quorvanta/../../evil", "x")}},
        {"only a README", {folder_entry("Quorvanta/"), file_entry("Quorvanta/README", "read me")}},
        {"the program not executable", {file_entry("Quorvanta/quorvanta", "new program", 0644)}},
        {"the program a folder", {folder_entry("Quorvanta/quorvanta/"), file_entry("Quorvanta/quorvanta/x", "x", 0755)}},
        {"the program a link", {file_entry("Quorvanta/real", "new program", 0755), symlink_entry("Quorvanta/quorvanta", "real")}},
        {"the program elsewhere", {file_entry("Quorvanta/bin/quorvanta", "new program", 0755)}},
    };
    for (const auto& [name, entries] : packages) {
        package_ = make_archive(entries);
        auto result = install();
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), no_application) << name;
        EXPECT_EQ(read_tree(target()), old_app) << name;
        EXPECT_TRUE(nothing_left()) << name;
    }
}

// On the user's path the application folder always opens to its owner and
// never lets group or others write, whatever mode the archive gives it.
TEST_F(BundleInstall, GivesTheFolderOwnerAccessAndNoWriteForOthers) {
    const std::vector<std::pair<mode_t, mode_t>> modes = {
        {0000, 0700}, {0777, 0755}, {0555, 0755}, {0750, 0750}, {0775, 0755}, {0711, 0711}};
    for (const auto& [archived, installed] : modes) {
        package_ = make_archive({folder_entry("Q/", archived), file_entry("Q/quorvanta", "new program", 0755)});
        auto result = install();
        ASSERT_TRUE(result) << std::oct << archived << ": " << result.error();
        EXPECT_EQ(fs::status(target()).permissions() & fs::perms::mask, static_cast<fs::perms>(installed))
            << std::oct << archived;
        EXPECT_EQ(read_text(target() / "quorvanta"), "new program");
        EXPECT_TRUE(nothing_left()) << std::oct << archived;
    }
}

// Two installs of one folder at once on the user's path: the second waits
// for the first and installs after it; with no time to wait it fails and
// changes nothing. The folder is whole after both.
TEST_F(BundleInstall, TwoAtOnceInstallOneAfterTheOther) {
    enum class Second : std::uint8_t { waits, gives_up };
    for (Second second : {Second::waits, Second::gives_up}) {
        fs::remove_all(target());
        write_tree(target(), {{"quorvanta", "old program"}, {"share/data", "old data"}});
        const std::string other_package =
            make_archive({folder_entry("Q/"), file_entry("Q/quorvanta", "other program", 0755)});
        std::atomic<bool> first_switching{false};
        ScriptedFileSystem first_files(temp_root());
        first_files.on_exchange = [&](const fs::path&, const fs::path&) -> std::optional<FileResult> {
            first_switching = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return std::nullopt;
        };
        Result<void> first_result = fail("not run");
        std::thread first([&] {
            RecordingRunner runner;
            first_result = install_package(bytes_of(package_), target(), environment(first_files, runner));
        });
        while (!first_switching) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ScriptedFileSystem second_files(temp_root());
        RecordingRunner runner;
        auto env = environment(second_files, runner);
        if (second == Second::gives_up) env.lock_wait = std::chrono::milliseconds(100);
        auto second_result = install_package(bytes_of(other_package), target(), env);
        first.join();
        ASSERT_TRUE(first_result) << first_result.error();
        if (second == Second::waits) {
            ASSERT_TRUE(second_result) << second_result.error();
            EXPECT_EQ(read_tree(target()), (std::map<std::string, std::string>{{"quorvanta", "other program"}}));
        } else {
            ASSERT_FALSE(second_result);
            EXPECT_NE(second_result.error().find("another install"), std::string::npos) << second_result.error();
            EXPECT_EQ(second_files.exchanges, 0);
            EXPECT_EQ(read_tree(target()), new_app);
        }
        EXPECT_TRUE(nothing_left()) << ::testing::PrintToString(others_in(apps()));
    }
}

// The sweep at the next start waits for a running install: it never takes
// that run's folders for leftovers.
TEST_F(BundleInstall, TheSweepLeavesARunningInstallAlone) {
    std::atomic<bool> switching{false};
    files_.on_exchange = [&](const fs::path&, const fs::path&) -> std::optional<FileResult> {
        switching = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return std::nullopt;
    };
    Result<void> result = fail("not run");
    std::thread installing([&] { result = install(); });
    while (!switching) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto real = make_system_file_system(temp_root());
    auto cleared = remove_update_leftovers(*real, quorvanta_folders(), target());
    installing.join();
    EXPECT_TRUE(cleared) << cleared.error();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    EXPECT_TRUE(nothing_left()) << ::testing::PrintToString(others_in(apps()));
}

class AdministratorStep : public BundleInstall {
protected:
    void SetUp() override {
        if (!helper_is_trusted()) GTEST_SKIP() << "the built update helper is not root's alone (run the tests as root)";
        BundleInstall::SetUp();
        files_.unchangeable.insert(apps());
    }
};

// The password prompt may stay open for minutes: the step runs on the thread
// that installs (the update thread), never on the event loop. pkexec and the
// helper go by absolute paths, each path an argument of its own.
TEST_F(AdministratorStep, RunsTheHelperThroughPkexecOnTheInstallingThreadWithThePathsAsArguments) {
    auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    EXPECT_TRUE(nothing_left()) << ::testing::PrintToString(others_in(apps()));
    EXPECT_EQ(runner_.pkexec_thread, std::this_thread::get_id());

    const auto& command = runner_.commands.at(0);
    ASSERT_EQ(command.size(), 6u);
    EXPECT_EQ(command[0], "/usr/bin/pkexec");
    EXPECT_EQ(command[1], fs::canonical(update_helper).string());
    EXPECT_EQ(command[2], target().string());
    EXPECT_EQ(fs::path(command[3]).parent_path().parent_path(), temp_root());
    EXPECT_TRUE(starts_with_prefix(fs::path(command[3]).parent_path(), quorvanta_folders().staging_prefix()));
    EXPECT_EQ(command[4], "quorvanta");
    EXPECT_EQ(command[5], "quorvanta");
    EXPECT_EQ(runner_.commands.back(), (std::vector<std::string>{"/usr/bin/touch", target().string()}));
}

// A helper others may change is never run with the administrator's rights.
TEST_F(AdministratorStep, RefusesAHelperOthersMayChange) {
    const fs::path copy = dir_.path() / "helper/update-helper";
    fs::create_directories(copy.parent_path());
    fs::copy_file(update_helper, copy);
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"writable by others", [&] { fs::permissions(copy, static_cast<fs::perms>(0757)); }},
        {"another user's", [&] { ASSERT_EQ(::chown(copy.c_str(), 65534, 65534), 0); }},
        {"in a folder others may change", [&] { fs::permissions(copy.parent_path(), static_cast<fs::perms>(0777)); }},
    };
    for (const auto& [name, spoil] : cases) {
        ASSERT_EQ(::chown(copy.c_str(), 0, 0), 0);
        fs::permissions(copy, static_cast<fs::perms>(0755));
        fs::permissions(copy.parent_path(), static_cast<fs::perms>(0755));
        ASSERT_TRUE(platform::trusted_helper_path(copy)) << name;
        spoil();
        runner_.commands.clear();
        auto env = environment(files_, runner_);
        env.administrator_helper = copy;
        auto result = install_package(bytes_of(package_), target(), env);
        ASSERT_FALSE(result) << name;
        EXPECT_NE(result.error().find("update helper"), std::string::npos) << name << ": " << result.error();
        EXPECT_TRUE(runner_.commands.empty()) << name;
        EXPECT_EQ(read_tree(target()), old_app) << name;
    }
}

TEST_F(AdministratorStep, TakesEveryCharacterOfThePathsLiterally) {
    const fs::path tricky = apps() / "Quorvanta $(touch pwned) `id` ';' \"x\"";
    fs::rename(target(), tricky);
    auto result = install(tricky);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(tricky), new_app);
    EXPECT_FALSE(fs::exists("pwned"));
    EXPECT_FALSE(fs::exists(apps() / "pwned"));
    EXPECT_TRUE(others_in(apps(), tricky.filename().string()).empty());
}

// A parent folder whose name ends in a newline is that folder, not the one
// without it beside it.
TEST_F(AdministratorStep, InstallsIntoAParentWhoseNameEndsInANewline) {
    const fs::path parent = dir_.path() / "apps\n";
    const fs::path tricky = parent / "Quorvanta";
    fs::create_directories(parent);
    fs::rename(target(), tricky);
    write_tree(target(), {{"quorvanta", "sibling"}});
    files_.unchangeable.insert(parent);
    auto result = install(tricky);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(tricky), new_app);
    EXPECT_EQ(read_tree(apps()), (std::map<std::string, std::string>{{"Quorvanta", "dir"}, {"Quorvanta/quorvanta", "sibling"}}));
    EXPECT_TRUE(others_in(parent, "Quorvanta").empty());
}

TEST_F(AdministratorStep, ACancelledPromptLeavesTheFolderUntouched) {
    runner_.prompt = Prompt::cancelled;
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to move the new app into place");
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(nothing_left());
}

// A system-wide install belongs to another user than the one who updates:
// the new folder gets the old one's owner, group and mode, all through.
TEST_F(AdministratorStep, KeepsTheOwnerGroupAndModeOfTheInstalledFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
    constexpr uid_t other_user = 65534;
    constexpr gid_t other_group = 65534;
    ASSERT_EQ(::chown(target().c_str(), other_user, other_group), 0);
    ASSERT_EQ(::chmod(target().c_str(), 0750), 0);
    auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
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
    EXPECT_EQ(top.st_mode & 07777, 0750u);
    EXPECT_TRUE(nothing_left());
}

// The helper run as the administrator, as pkexec runs it (the tests run as
// root in CI).
class UpdateHelper : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the helper's own checks expect the administrator (run the tests as root)";
        write_tree(app(), {{"quorvanta", "old program"}});
        fs::permissions(app() / "quorvanta", static_cast<fs::perms>(0755));
        write_text(dir_.path() / "package.tar.gz",
                   make_archive({folder_entry("Q/"), file_entry("Q/quorvanta", "new program", 0755)}));
    }
    int run(const fs::path& target, const fs::path& package) const {
        return run_tool({update_helper.string(), target.string(), package.string(), "quorvanta", "quorvanta"});
    }
    int run() const { return run(app(), package()); }
    fs::path apps() const { return dir_.path() / "apps"; }
    fs::path app() const { return apps() / "app"; }
    fs::path package() const { return dir_.path() / "package.tar.gz"; }
    fs::path lock() const { return apps() / ".quorvanta-update.lock"; }
    static std::map<std::string, std::string> old_tree() { return {{"quorvanta", "old program"}}; }
    static std::map<std::string, std::string> new_tree() { return {{"quorvanta", "new program"}}; }

    TempFolder dir_;
};

TEST_F(UpdateHelper, InstallsAndLeavesNothingBesideTheApplication) {
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(read_tree(app()), new_tree());
    EXPECT_TRUE(others_in(apps(), "app").empty()) << ::testing::PrintToString(others_in(apps()));
}

TEST_F(UpdateHelper, LeavesTheOldFolderWhenThePackageIsMissingOrNoApplication) {
    write_text(dir_.path() / "readme.tar.gz", make_archive({folder_entry("Q/"), file_entry("Q/README", "x")}));
    for (const fs::path& package : {dir_.path() / "missing", dir_.path() / "readme.tar.gz"}) {
        EXPECT_NE(run(app(), package), 0) << package;
        EXPECT_EQ(read_tree(app()), old_tree()) << package;
        EXPECT_TRUE(others_in(apps(), "app").empty()) << package;
    }
}

// A run that ended between its two renames (a file system without an
// exchange) left the old folder beside the target, recorded in the lock, and
// nothing at the target: the next run puts it back and then installs.
// Without a package it only puts the old folder back.
TEST_F(UpdateHelper, PutsBackWhatAnInterruptedRunRecordedAndLeftAside) {
    for (const bool with_package : {true, false}) {
        fs::remove_all(apps());
        write_tree(apps() / ".quorvanta-update-old-Ab3dE9/current_app", old_tree());
        fs::permissions(apps() / ".quorvanta-update-old-Ab3dE9/current_app/quorvanta", static_cast<fs::perms>(0755));
        write_tree(apps() / ".quorvanta-update-new-Zz0000", {{"quorvanta", "half"}});
        write_text(lock(), ".quorvanta-update-old-Ab3dE9\n.quorvanta-update-new-Zz0000\n");
        EXPECT_EQ(run(app(), with_package ? package() : fs::path("-")), with_package ? 0 : 1);
        EXPECT_EQ(read_tree(app()), with_package ? new_tree() : old_tree());
        EXPECT_TRUE(others_in(apps(), "app").empty()) << ::testing::PrintToString(others_in(apps()));
    }
}

// Folders, files and links of the updater's names that another user put
// beside the application, also when a record names them: none is taken,
// moved or removed, and with the application missing nothing is moved in.
TEST_F(UpdateHelper, TouchesNothingItsRunsDidNotMake) {
    constexpr uid_t other = 65534;
    write_text(dir_.path() / "elsewhere/keep", "keep");
    auto plant = [&] {
        write_tree(apps() / ".quorvanta-update-old-Planted/current_app", {{"quorvanta", "planted program"}});
        ASSERT_EQ(::chmod((apps() / ".quorvanta-update-old-Planted/current_app").c_str(), 0777), 0);
        for (const auto& entry : fs::recursive_directory_iterator(apps() / ".quorvanta-update-old-Planted"))
            ASSERT_EQ(::lchown(entry.path().c_str(), other, other), 0);
        ASSERT_EQ(::chown((apps() / ".quorvanta-update-old-Planted").c_str(), other, other), 0);
        fs::create_directory_symlink(dir_.path() / "elsewhere", apps() / ".quorvanta-update-new-Linked");
        write_text(apps() / ".quorvanta-update-new-AFile0", "a file");
        // Root's own folder behind a link of the updater's names.
        fs::create_directories(dir_.path() / "roots/current_app");
        fs::create_directory_symlink(dir_.path() / "roots", apps() / ".quorvanta-update-old-Linked");
        write_text(lock(), ".quorvanta-update-old-Planted\n.quorvanta-update-new-Linked\n"
                           ".quorvanta-update-new-AFile0\n.quorvanta-update-old-Linked\n");
    };
    plant();
    const auto planted = read_tree(apps());

    EXPECT_EQ(run(), 0);
    auto after = read_tree(apps());
    EXPECT_EQ(read_tree(app()), new_tree());
    std::erase_if(after, [](const auto& entry) { return entry.first == "app" || entry.first.starts_with("app/"); });
    auto expected = planted;
    std::erase_if(expected, [](const auto& entry) { return entry.first == "app" || entry.first.starts_with("app/"); });
    expected.erase(".quorvanta-update.lock");  // its record read and cleared
    EXPECT_EQ(after, expected);
    EXPECT_EQ(read_text(dir_.path() / "elsewhere/keep"), "keep");
    EXPECT_TRUE(fs::exists(dir_.path() / "roots/current_app"));

    // The application gone: nothing planted is moved into its place.
    fs::remove_all(app());
    EXPECT_NE(run(), 0);
    EXPECT_FALSE(fs::exists(app()));
    EXPECT_FALSE(fs::exists(app() / "quorvanta"));
    EXPECT_TRUE(fs::exists(apps() / ".quorvanta-update-old-Planted/current_app/quorvanta"));
    EXPECT_TRUE(fs::exists(dir_.path() / "roots/current_app"));
}

// Where others than the administrator may change the application's parent,
// they could slip anything between the helper's steps: it refuses.
TEST_F(UpdateHelper, RefusesWhereOthersMayChangeTheParent) {
    const std::vector<std::pair<std::string, std::function<void()>>> cases = {
        {"writable by all", [&] { fs::permissions(apps(), static_cast<fs::perms>(0777)); }},
        {"writable by all, sticky", [&] { fs::permissions(apps(), static_cast<fs::perms>(01777)); }},
        {"writable by its group", [&] { fs::permissions(apps(), static_cast<fs::perms>(0775)); }},
        {"another user's", [&] { ASSERT_EQ(::chown(apps().c_str(), 65534, 65534), 0); }},
    };
    for (const auto& [name, spoil] : cases) {
        ASSERT_EQ(::chown(apps().c_str(), 0, 0), 0);
        fs::permissions(apps(), static_cast<fs::perms>(0755));
        spoil();
        EXPECT_EQ(run(), 1) << name;
        EXPECT_EQ(read_tree(app()), old_tree()) << name;
        EXPECT_TRUE(others_in(apps(), "app").empty()) << name;
    }
}

// One install at a time: while another run holds the lock, the helper
// waits, then installs.
TEST_F(UpdateHelper, WaitsWhileAnotherInstallHoldsTheLock) {
    auto held = InstallLock::acquire(apps(), ".quorvanta-update.lock", std::chrono::milliseconds(0));
    ASSERT_TRUE(held) << held.error();
    std::atomic<int> status{-2};
    std::thread helper([&] { status = run(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(status, -2) << "the helper did not wait for the lock";
    EXPECT_EQ(read_tree(app()), old_tree());
    { auto release = std::move(*held); }
    helper.join();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_tree(app()), new_tree());
    EXPECT_TRUE(others_in(apps(), "app").empty()) << ::testing::PrintToString(others_in(apps()));
}

// The helper killed at random moments: the application is always one
// version whole, with its mode, and the next run clears what is left.
TEST_F(UpdateHelper, KilledAtAnyMomentLeavesAWholeApplication) {
    std::vector<ArchiveEntry> entries{folder_entry("Q/", 0700), file_entry("Q/quorvanta", "new program", 0755)};
    for (int f = 0; f < 300; ++f) entries.push_back(file_entry("Q/data/" + std::to_string(f), "new"));
    write_text(package(), make_archive(entries));
    auto install_old = [&] {
        fs::remove_all(apps());
        write_tree(app(), {{"quorvanta", "old program"}, {"data/0", "old"}});
        fs::permissions(app(), static_cast<fs::perms>(0755));
    };
    // Kills spread over one whole run and a little past it.
    install_old();
    const auto started = std::chrono::steady_clock::now();
    ASSERT_EQ(run(), 0);
    const auto one_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::mt19937 random(23);
    std::uniform_int_distribution<long> delay_us(0, one_run.count() * 6 / 5);
    for (int round = 0; round < 20; ++round) {
        install_old();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const std::string helper = update_helper.string(), target = app().string(), file = package().string();
            ::execl(helper.c_str(), helper.c_str(), target.c_str(), file.c_str(), "quorvanta", "quorvanta", nullptr);
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const auto tree = read_tree(app());
        ASSERT_TRUE(tree.contains("quorvanta")) << round;
        const bool is_new = tree.at("quorvanta") == "new program";
        EXPECT_EQ(tree.size(), is_new ? 302u : 3u) << round;
        EXPECT_EQ(fs::status(app()).permissions() & fs::perms::mask, static_cast<fs::perms>(0755)) << round;
        EXPECT_EQ(run(app(), "-"), 1) << round;  // only the recovery
        EXPECT_EQ(read_tree(app()), tree) << round;
        EXPECT_TRUE(others_in(apps(), "app").empty()) << round << ::testing::PrintToString(others_in(apps()));
    }
}

// Two administrators' runs at once, again and again, with two packages:
// each ends in success, and the application is always one of them whole.
TEST_F(UpdateHelper, RunsAtOnceInstallOneAfterTheOther) {
    std::vector<std::string> programs;
    for (int i = 0; i < 2; ++i) {
        std::vector<ArchiveEntry> entries{folder_entry("Q/"), file_entry("Q/quorvanta", "program " + std::to_string(i), 0755)};
        for (int f = 0; f < 150; ++f) entries.push_back(file_entry("Q/data/" + std::to_string(f), std::to_string(i)));
        write_text(dir_.path() / ("package" + std::to_string(i)), make_archive(entries));
        programs.push_back("program " + std::to_string(i));
    }
    for (int round = 0; round < 6; ++round) {
        std::atomic<int> first{-2};
        std::atomic<int> second{-2};
        std::thread a([&] { first = run(app(), dir_.path() / "package0"); });
        std::thread b([&] { second = run(app(), dir_.path() / "package1"); });
        a.join();
        b.join();
        EXPECT_EQ(first, 0) << round;
        EXPECT_EQ(second, 0) << round;
        const auto tree = read_tree(app());
        ASSERT_EQ(tree.size(), 152u) << round;
        const std::string program = tree.at("quorvanta");
        EXPECT_TRUE(program == programs[0] || program == programs[1]) << round;
        for (const auto& [path, content] : tree) {
            if (path.starts_with("data/")) {
                EXPECT_EQ(content, program.substr(8)) << round << " " << path;
            }
        }
        EXPECT_TRUE(others_in(apps(), "app").empty()) << round << ::testing::PrintToString(others_in(apps()));
    }
}

// Only folders of the updater's own names, and only this user's, are taken
// for leftovers.
TEST(UpdateLeftovers, AreOnlyThisUsersFoldersOfTheUpdatersNames) {
    TempFolder dir;
    const fs::path temp = dir.path() / "tmp";
    const fs::path apps = dir.path() / "apps";
    write_tree(apps / "Quorvanta", {{"quorvanta", "program"}});
    const std::vector<fs::path> removed = {temp / "quorvanta-update-download-Ab12Cd", temp / "quorvanta-update-new-Ab12Cd",
                                           apps / ".quorvanta-update-new-Ab12Cd", apps / ".quorvanta-update-old-Ab12Cd"};
    std::vector<fs::path> kept = {temp / "quorvanta-update-download-Ab12Cd-mine", temp / "quorvanta-update-old-Ab12Cd",
                                  temp / "other-update-new-Ab12Cd", apps / "quorvanta-update-new-Ab12Cd",
                                  apps / ".other-update-old-Ab12Cd"};
    for (const auto& folder : removed) write_tree(folder, {{"x", "x"}});
    for (const auto& folder : kept) write_tree(folder, {{"x", "x"}});
    write_text(temp / "quorvanta-update-new-File00", "a file");
    kept.push_back(temp / "quorvanta-update-new-File00");
    if (::geteuid() == 0) {
        write_tree(apps / ".quorvanta-update-new-Nobody", {{"x", "x"}});
        ASSERT_EQ(::chown((apps / ".quorvanta-update-new-Nobody").c_str(), 65534, 65534), 0);
        kept.push_back(apps / ".quorvanta-update-new-Nobody");
    }
    const auto files = make_system_file_system(temp);
    auto cleared = remove_update_leftovers(*files, quorvanta_folders(), apps / "Quorvanta");
    ASSERT_TRUE(cleared) << cleared.error();
    for (const auto& folder : removed) EXPECT_FALSE(fs::exists(folder)) << folder;
    for (const auto& folder : kept) EXPECT_TRUE(fs::exists(folder)) << folder;
    EXPECT_EQ(read_tree(apps / "Quorvanta"), (std::map<std::string, std::string>{{"quorvanta", "program"}}));
}

// A file system that fills up while the package is unpacked: the install
// fails and the installed folder stays as it was, byte for byte.
TEST(FullFileSystem, FailsAndLeavesTheInstalledFolderAndNoTemporaryFolder) {
    TempFolder dir;
    const fs::path disk = dir.path() / "disk";
    fs::create_directories(disk);
    if (::geteuid() != 0 || ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=3m,mode=0755") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root and a mount namespace that allows it";
    struct Unmount {
        fs::path at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{disk};
    const fs::path target = disk / "apps/Quorvanta";
    const fs::path temp_root = disk / "tmp";
    fs::create_directories(temp_root);
    write_tree(target, {{"quorvanta", "old program"}, {"share/data", "old data"}});
    const auto before = read_tree_and_modes(target);
    // 4 MiB of data in a package of a few KiB: more than the disk holds.
    const std::string package = make_archive({folder_entry("Quorvanta-2.0.0/"),
                                              file_entry("Quorvanta-2.0.0/quorvanta", "new program", 0755),
                                              file_entry("Quorvanta-2.0.0/big", std::string(4 << 20, 'x'))});
    ScriptedFileSystem files(temp_root);
    RecordingRunner runner;
    auto result = install_package(bytes_of(package), target, environment(files, runner));
    ASSERT_FALSE(result) << "a truncated application was reported installed";
    EXPECT_EQ(read_tree_and_modes(target), before);
    EXPECT_TRUE(fs::is_empty(temp_root));
    EXPECT_TRUE(others_in(target.parent_path(), "Quorvanta").empty());
}

// A tmpfs of its own, as the usual /tmp: mounted when the tests run as root
// (and may mount), else a plain folder.
class TmpfsMount {
public:
    explicit TmpfsMount(fs::path at) : at_(std::move(at)) {
        fs::create_directories(at_);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=64m,mode=0700") == 0;
    }
    ~TmpfsMount() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }

private:
    fs::path at_;
    bool mounted_ = false;
};

// The user's own install, or the administrator's helper.
enum class InstallPath : std::uint8_t { user, administrator };

struct SwitchCase {
    Fault fault;
    Exchange exchange;
    InstallPath path;
};

std::vector<SwitchCase> every_switch_case() {
    std::vector<SwitchCase> cases;
    for (Fault fault : {Fault::once, Fault::stop, Fault::unremovable})
        for (Exchange exchange : {Exchange::supported, Exchange::unsupported})
            for (InstallPath path : {InstallPath::user, InstallPath::administrator})
                cases.push_back({fault, exchange, path});
    return cases;
}

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << (c.fault == Fault::once ? "once" : c.fault == Fault::stop ? "stop" : "unremovable") << "/"
        << (c.exchange == Exchange::supported ? "exchange" : "renames") << "/"
        << (c.path == InstallPath::user ? "user" : "administrator");
}

// A read-only application folder (0555, with read-only folders and files in
// it), the temporary folder on a file system of its own, and every step of
// the install made to fail in turn, or to be the last one the process made.
class EveryStepOfTheInstall : public ::testing::TestWithParam<SwitchCase> {
protected:
    void SetUp() override {
        package_ = make_archive({folder_entry("Quorvanta-2.0.0/", 0555), file_entry("Quorvanta-2.0.0/quorvanta", "new program", 0755),
                                 folder_entry("Quorvanta-2.0.0/lib", 0555),
                                 file_entry("Quorvanta-2.0.0/lib/extra", "new library", 0444),
                                 symlink_entry("Quorvanta-2.0.0/current", "lib/extra")});
    }

    void install_old_app() {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(apps(), ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(apps(), ec);
        write_tree(target(), {{"quorvanta", "old program"}, {"share/data", "old data"}});
        fs::create_symlink("share/data", target() / "current");
        fs::permissions(target() / "share/data", static_cast<fs::perms>(0444));
        fs::permissions(target() / "quorvanta", static_cast<fs::perms>(0555));
        fs::permissions(target() / "share", static_cast<fs::perms>(0555));
        fs::permissions(target(), static_cast<fs::perms>(0555));
    }

    fs::path apps() const { return dir_.path() / "apps"; }
    fs::path target() const { return apps() / "Quorvanta"; }
    fs::path temp_root() const { return dir_.path() / "tmpfs"; }

    TempFolder dir_;
    TmpfsMount tmpfs_{temp_root()};
    RecordingRunner runner_;
    std::string package_;
};

TEST_P(EveryStepOfTheInstall, TheTargetAlwaysHoldsAWholeApplicationAndTheNextStartClearsWhatIsLeft) {
    const SwitchCase c = GetParam();
    install_old_app();
    const auto old_tree = read_tree_and_modes(target());
    const bool as_administrator = c.path == InstallPath::administrator;
    // The user's path opens the folder to its owner; the administrator's
    // keeps the installed folder's mode.
    const std::map<std::string, std::string> new_tree{
        {".", as_administrator ? "0555 dir" : "0755 dir"}, {"quorvanta", "0755 new program"}, {"lib", "0555 dir"},
        {"lib/extra", "0444 new library"}, {"current", "0777 -> lib/extra"}};
    const AdministratorInstall how{.folders = quorvanta_folders(), .executable = "quorvanta"};
    auto contents = [](std::map<std::string, std::string> tree) {
        tree.erase(".");
        return tree;
    };
    int failed = 0;
    int installed = 0;
    for (int step = 1; step < 5000; ++step) {
        install_old_app();
        ScriptedFileSystem files(temp_root(), c.exchange);
        files.fault = c.fault;
        files.fail_call = step;
        auto result = as_administrator ? install_as_administrator(files, bytes_of(package_), target(), how)
                                       : install_package(bytes_of(package_), target(), environment(files, runner_));
        const std::string at = "step " + std::to_string(step);
        if (c.fault == Fault::stop) {
            // The process ended here. With an exchange the target is whole
            // at every instant, with its mode; with two renames it may be
            // missing between them, and the old folder waits beside it.
            if (c.exchange == Exchange::supported || fs::exists(target())) {
                const auto now = read_tree_and_modes(target());
                EXPECT_TRUE(contents(now) == contents(old_tree) || contents(now) == contents(new_tree)) << at;
                EXPECT_TRUE(now.at(".") == old_tree.at(".") || now.at(".") == new_tree.at(".")) << at << ": " << now.at(".");
            }
        } else if (result) {
            ++installed;
            EXPECT_EQ(read_tree_and_modes(target()), new_tree) << at;
            EXPECT_GE(files.syncs_at_switch, 1) << at << ": the new tree must reach the disk before the switch";
        } else {
            ++failed;
            EXPECT_EQ(read_tree_and_modes(target()), old_tree) << at << ": " << result.error();
        }
        EXPECT_TRUE(fs::is_empty(temp_root())) << at;
        // The administrator's helper leaves what it cannot remove recorded,
        // for its next run.
        if (c.fault != Fault::unremovable && c.fault != Fault::stop && !as_administrator) {
            EXPECT_TRUE(others_in(apps(), "Quorvanta").empty()) << at << ": " << ::testing::PrintToString(others_in(apps()));
        }

        // The next start of the updater, or the helper's next run.
        const auto real = make_system_file_system(temp_root());
        auto cleared = as_administrator ? recover_as_administrator(*real, target(), how)
                                        : remove_update_leftovers(*real, quorvanta_folders(), target());
        EXPECT_TRUE(cleared) << at << ": " << cleared.error();
        const auto after = read_tree_and_modes(target());
        EXPECT_TRUE(contents(after) == contents(old_tree) || contents(after) == contents(new_tree)) << at;
        EXPECT_TRUE(others_in(apps(), "Quorvanta").empty()) << at << ": " << ::testing::PrintToString(others_in(apps()));

        if (!files.failure_injected) {
            // Past the last step: this run went through undisturbed.
            EXPECT_TRUE(result) << result.error();
            EXPECT_EQ(read_tree_and_modes(target()), new_tree);
            break;
        }
    }
    if (c.fault == Fault::once) {
        EXPECT_GT(failed, 1);
        EXPECT_GE(installed, 1);
    }
    // The old tree is removed only once the new one is in place: what cannot
    // be removed stays beside it until the next start, and the install holds.
    if (c.fault == Fault::unremovable) {
        EXPECT_EQ(failed, 0);
        EXPECT_GT(installed, 1);
    }
    if (!tmpfs_.mounted()) std::cout << "(the temporary folder was not a file system of its own)\n";
}

INSTANTIATE_TEST_SUITE_P(Faults, EveryStepOfTheInstall,
                         ::testing::ValuesIn(every_switch_case()),
                         [](const auto& param_info) {
                             const SwitchCase& c = param_info.param;
                             const std::string fault = c.fault == Fault::once   ? "AnyStepFailsOnce"
                                                       : c.fault == Fault::stop ? "TheProcessEndsAtAnyStep"
                                                                                : "AnEntryCannotBeRemoved";
                             return fault + (c.exchange == Exchange::supported ? "" : "WithoutExchange") +
                                    (c.path == InstallPath::user ? "" : "AsAdministrator");
                         });

// An unprivileged user (another user when the tests run as root) installs a
// package whose folder is read-only: the switch happens within the target's
// own parent, and the folder is open to its owner, as every application
// folder on the user's path.
TEST(ReadOnlyPackageFolder, InstallsForAnUnprivilegedUser) {
    TempFolder dir;
    const fs::path target = dir.path() / "apps/Quorvanta";
    write_tree(target, {{"quorvanta", "old program"}});
    fs::create_directories(dir.path() / "tmp");
    const std::string package = make_archive({folder_entry("Q/", 0555), file_entry("Q/quorvanta", "new program", 0755)});
    auto install = [&] {
        ScriptedFileSystem files(dir.path() / "tmp");
        RecordingRunner runner;
        return install_package(bytes_of(package), target, environment(files, runner));
    };
    if (::geteuid() == 0) {
        constexpr uid_t nobody = 65534;
        for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chown(dir.path().c_str(), nobody, nobody), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(2);
            auto result = install();
            if (!result) std::cerr << result.error() << "\n";
            ::_exit(result ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2) << "could not become another user";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    } else {
        auto result = install();
        EXPECT_TRUE(result) << result.error();
    }
    EXPECT_EQ(read_tree_and_modes(target),
              (std::map<std::string, std::string>{{".", "0755 dir"}, {"quorvanta", "0755 new program"}}));
    EXPECT_TRUE(others_in(target.parent_path(), "Quorvanta").empty());
}

}  // namespace
}  // namespace qv::shell::updater
