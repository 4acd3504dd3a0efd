#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
        if (on_rename) {
            if (auto scripted = on_rename(from, to)) return *scripted;
        }
        return real_->rename(from, to);
    }
    FileResult exchange(const fs::path& first, const fs::path& second) override {
        if (auto injected = inject()) return *injected;
        ++exchanges;
        if (exchange_ == Exchange::unsupported) return FileResult{EINVAL};
        if (on_exchange) {
            if (auto scripted = on_exchange(first, second)) return *scripted;
        }
        return real_->exchange(first, second);
    }
    FileResult set_mode(const fs::path& path, mode_t mode) override {
        if (auto injected = inject()) return *injected;
        return real_->set_mode(path, mode);
    }
    FileResult remove(const fs::path& path) override {
        if (auto injected = inject()) return *injected;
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
    bool may_change(const fs::path& folder) override {
        return !unchangeable.contains(folder) && real_->may_change(folder);
    }
    uid_t user() override { return real_->user(); }

private:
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

// Runs tools for real; "pkexec" is not asked for a password: an authorised
// prompt runs the rest of the command as it is, a cancelled one answers 126
// as pkexec does.
class RecordingRunner final : public ProcessRunner {
public:
    Prompt prompt = Prompt::authorised;
    std::vector<std::vector<std::string>> commands;
    std::thread::id pkexec_thread;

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

bool starts_with_prefix(const fs::path& path, std::string_view prefix) {
    return path.filename().string().starts_with(prefix);
}

InstallEnvironment environment(FileSystem& files, ProcessRunner& runner) {
    return {files, runner, quorvanta_folders(), "quorvanta"};
}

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
    EXPECT_EQ(runner_.commands.back(), (std::vector<std::string>{"touch", target().string()}));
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

class AdministratorStep : public BundleInstall {
protected:
    void SetUp() override {
        BundleInstall::SetUp();
        files_.unchangeable.insert(apps());
    }
};

// The password prompt may stay open for minutes: the step runs on the thread
// that installs (the update thread), never on the event loop.
TEST_F(AdministratorStep, RunsPkexecOnTheInstallingThreadWithThePathsAsArguments) {
    auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    EXPECT_TRUE(nothing_left()) << ::testing::PrintToString(others_in(apps()));
    EXPECT_EQ(runner_.pkexec_thread, std::this_thread::get_id());

    const auto& command = runner_.commands.at(0);
    ASSERT_EQ(command.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(command.begin(), command.begin() + 3),
              (std::vector<std::string>{"pkexec", "/bin/sh", "-c"}));
    EXPECT_EQ(command[4], "quorvanta-update");
    EXPECT_EQ(command[5], target().string());
    EXPECT_EQ(fs::path(command[6]).parent_path(), temp_root());
    EXPECT_TRUE(starts_with_prefix(command[6], quorvanta_folders().staging_prefix()));
    EXPECT_EQ(command[7], ".quorvanta-update-new-");
    EXPECT_EQ(command[8], ".quorvanta-update-old-");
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

// The administrator's script run without pkexec.
class PrivilegedReplaceScript : public ::testing::Test {
protected:
    int run(const fs::path& replacement) {
        auto command = platform::privileged_replace_command({"quorvanta-update", app(), replacement,
                                                             ".quorvanta-update-new-", ".quorvanta-update-old-"});
        command.erase(command.begin());
        return run_tool(command);
    }
    fs::path app() const { return dir_.path() / "apps/app"; }

    TempFolder dir_;
};

TEST_F(PrivilegedReplaceScript, LeavesTheOldFolderWhenTheCopyFails) {
    write_tree(app(), {{"quorvanta", "old program"}});
    EXPECT_NE(run(dir_.path() / "missing"), 0);
    EXPECT_EQ(read_tree(app()), (std::map<std::string, std::string>{{"quorvanta", "old program"}}));
    EXPECT_TRUE(others_in(app().parent_path(), "app").empty());
}

// A run that ended between its two renames left the old folder beside the
// target and nothing at it: the next run puts it back and then installs.
TEST_F(PrivilegedReplaceScript, PutsBackWhatAnInterruptedRunLeftAside) {
    write_tree(dir_.path() / "apps/.quorvanta-update-old-Ab3dE9/current_app", {{"quorvanta", "old program"}});
    write_tree(dir_.path() / "apps/.quorvanta-update-new-Zz0000", {{"quorvanta", "half"}});
    write_tree(dir_.path() / "new", {{"quorvanta", "new program"}});
    EXPECT_EQ(run(dir_.path() / "new"), 0);
    EXPECT_EQ(read_tree(app()), (std::map<std::string, std::string>{{"quorvanta", "new program"}}));
    EXPECT_TRUE(others_in(app().parent_path(), "app").empty());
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

struct SwitchCase {
    Fault fault;
    Exchange exchange;
};

void PrintTo(const SwitchCase& c, std::ostream* os) {
    *os << (c.fault == Fault::once ? "once" : c.fault == Fault::stop ? "stop" : "unremovable") << "/"
        << (c.exchange == Exchange::supported ? "exchange" : "renames");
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
    const std::map<std::string, std::string> new_tree{
        {".", "0555 dir"},           {"quorvanta", "0755 new program"}, {"lib", "0555 dir"},
        {"lib/extra", "0444 new library"}, {"current", "0777 -> lib/extra"}};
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
        auto result = install_package(bytes_of(package_), target(), environment(files, runner_));
        const std::string at = "step " + std::to_string(step);
        if (c.fault == Fault::stop) {
            // The process ended here. With an exchange the target is whole
            // at every instant; with two renames it may be missing between
            // them, and the old folder waits beside it.
            if (c.exchange == Exchange::supported || fs::exists(target())) {
                const auto now = contents(read_tree_and_modes(target()));
                EXPECT_TRUE(now == contents(old_tree) || now == contents(new_tree)) << at;
            }
        } else if (result) {
            ++installed;
            EXPECT_EQ(read_tree_and_modes(target()), new_tree) << at;
        } else {
            ++failed;
            EXPECT_EQ(read_tree_and_modes(target()), old_tree) << at << ": " << result.error();
        }
        EXPECT_TRUE(fs::is_empty(temp_root())) << at;
        if (c.fault != Fault::unremovable && c.fault != Fault::stop) {
            EXPECT_TRUE(others_in(apps(), "Quorvanta").empty()) << at << ": " << ::testing::PrintToString(others_in(apps()));
        }

        // The next start of the updater.
        const auto real = make_system_file_system(temp_root());
        auto cleared = remove_update_leftovers(*real, quorvanta_folders(), target());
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
                         ::testing::Values(SwitchCase{Fault::once, Exchange::supported},
                                           SwitchCase{Fault::once, Exchange::unsupported},
                                           SwitchCase{Fault::stop, Exchange::supported},
                                           SwitchCase{Fault::stop, Exchange::unsupported},
                                           SwitchCase{Fault::unremovable, Exchange::supported},
                                           SwitchCase{Fault::unremovable, Exchange::unsupported}),
                         [](const auto& param_info) {
                             const SwitchCase& c = param_info.param;
                             const std::string fault = c.fault == Fault::once   ? "AnyStepFailsOnce"
                                                       : c.fault == Fault::stop ? "TheProcessEndsAtAnyStep"
                                                                                : "AnEntryCannotBeRemoved";
                             return fault + (c.exchange == Exchange::supported ? "" : "WithoutExchange");
                         });

// An unprivileged user (another user when the tests run as root) installs a
// package whose folder is read-only: the switch happens within the target's
// own parent, and the folder gets its read-only mode only once in place.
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
              (std::map<std::string, std::string>{{".", "0555 dir"}, {"quorvanta", "0755 new program"}}));
    EXPECT_TRUE(others_in(target.parent_path(), "Quorvanta").empty());
}

}  // namespace
}  // namespace qv::shell::updater
