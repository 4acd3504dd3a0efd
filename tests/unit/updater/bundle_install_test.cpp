#include <gtest/gtest.h>
#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "shell/updater/bundle_install.h"
#include "shell/updater/privileged_replace.h"
#include "test_support.h"

namespace qv::shell::updater {
namespace {

using namespace testing;

const std::map<std::string, std::string> old_app{{"quorvanta", "old program"}, {"share", "dir"}, {"share/data", "old data"}};
const std::map<std::string, std::string> new_app{{"quorvanta", "new program"}, {"lib", "dir"}, {"lib/extra", "new library"}};

// The real file system, with a hook that can make one move fail.
class ScriptedFileSystem final : public FileSystem {
public:
    explicit ScriptedFileSystem(fs::path temp_root) : real_(make_system_file_system(std::move(temp_root))) {}

    std::function<std::optional<MoveResult>(const fs::path& from, const fs::path& to)> on_move;
    std::vector<std::pair<fs::path, fs::path>> moves;

    Result<fs::path> make_temp_dir(std::string_view prefix) override { return real_->make_temp_dir(prefix); }
    MoveResult move(const fs::path& from, const fs::path& to) override {
        moves.emplace_back(from, to);
        if (on_move) {
            if (auto scripted = on_move(from, to)) return *scripted;
        }
        return real_->move(from, to);
    }
    Result<void> remove_all(const fs::path& path) override { return real_->remove_all(path); }
    bool exists(const fs::path& path) override { return real_->exists(path); }

private:
    std::unique_ptr<FileSystem> real_;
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

// A stand-in for the shell's event loop: tasks run in order on its thread.
class MainLoop {
public:
    MainLoop() : thread_([this] { run(); }) {}
    ~MainLoop() {
        post({});
        thread_.join();
    }
    void post(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        ready_.notify_one();
    }
    std::thread::id id() const { return thread_.get_id(); }

private:
    void run() {
        while (true) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return !tasks_.empty(); });
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            if (!task) return;
            task();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> tasks_;
    std::thread thread_;
};

std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

class BundleInstall : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(temp_root());
        write_tree(target(), {{"quorvanta", "old program"}, {"share/data", "old data"}});
        // The package calls its folder otherwise; the installed one keeps its name.
        write_tree(dir_.path() / "staging/Quorvanta-2.0.0", {{"quorvanta", "new program"}, {"lib/extra", "new library"}});
        fs::permissions(dir_.path() / "staging/Quorvanta-2.0.0", static_cast<fs::perms>(0755));
        pack_folder(dir_.path() / "staging", "Quorvanta-2.0.0", dir_.path() / "package.tar.gz");
        package_ = read_text(dir_.path() / "package.tar.gz");
    }

    virtual fs::path temp_root() const { return dir_.path() / "tmp"; }
    fs::path target() const { return dir_.path() / "apps/Quorvanta"; }

    Result<void> install(const fs::path& to) {
        InstallEnvironment env{files_, runner_, [this](std::function<void()> task) { main_.post(std::move(task)); }};
        return install_package(bytes_of(package_), to, env);
    }
    Result<void> install() { return install(target()); }

    bool temp_root_is_empty() const { return fs::is_empty(temp_root()); }

    TempDir dir_;
    ScriptedFileSystem files_{temp_root()};
    RecordingRunner runner_;
    MainLoop main_;
    std::string package_;
};

TEST_F(BundleInstall, ReplacesTheFolderInPlace) {
    auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    EXPECT_EQ(fs::status(target()).permissions() & fs::perms::mask, static_cast<fs::perms>(0755));
    EXPECT_TRUE(temp_root_is_empty());
    ASSERT_FALSE(runner_.commands.empty());
    EXPECT_EQ(runner_.commands.back(), (std::vector<std::string>{"touch", target().string()}));
}

TEST_F(BundleInstall, PutsTheOldFolderBackWhenTheNewOneCannotBePlaced) {
    files_.on_move = [](const fs::path& from, const fs::path&) -> std::optional<MoveResult> {
        if (from.filename().string().starts_with(extraction_folder_prefix)) return MoveResult{MoveOutcome::failed, "disk full"};
        return std::nullopt;
    };
    auto result = install();
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find("disk full"), std::string::npos);
    ASSERT_EQ(files_.moves.size(), 3u);  // aside, new into place (failed), back
    EXPECT_EQ(files_.moves[0].first, target());
    EXPECT_EQ(files_.moves[0].second.filename(), "current_app");
    EXPECT_EQ(files_.moves[2].second, target());
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(temp_root_is_empty());
}

TEST_F(BundleInstall, KeepsTheOldFolderWhenItCannotBePutBack) {
    files_.on_move = [this](const fs::path& from, const fs::path& to) -> std::optional<MoveResult> {
        if (from.filename().string().starts_with(extraction_folder_prefix)) return MoveResult{MoveOutcome::failed, "disk full"};
        if (to == target()) return MoveResult{MoveOutcome::failed, "still busy"};
        return std::nullopt;
    };
    ASSERT_FALSE(install());
    // Nothing at the target: the backup holds the only copy and stays.
    ASSERT_EQ(files_.moves.size(), 3u);
    EXPECT_EQ(read_tree(files_.moves[0].second), old_app);
}

TEST_F(BundleInstall, ABrokenPackageChangesNothing) {
    package_ = package_.substr(0, package_.size() / 2);
    ASSERT_FALSE(install());
    EXPECT_TRUE(files_.moves.empty());
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(temp_root_is_empty());
}

TEST_F(BundleInstall, AnotherFailureMovingAsideChangesNothing) {
    files_.on_move = [](const fs::path&, const fs::path&) -> std::optional<MoveResult> {
        return MoveResult{MoveOutcome::failed, "busy"};
    };
    ASSERT_FALSE(install());
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(temp_root_is_empty());
    EXPECT_TRUE(runner_.commands.empty());
}

class AdministratorStep : public BundleInstall {
protected:
    void SetUp() override {
        BundleInstall::SetUp();
        files_.on_move = [](const fs::path& from, const fs::path&) -> std::optional<MoveResult> {
            if (from.filename() == "Quorvanta" || from.filename().string().starts_with("Quorvanta "))
                return MoveResult{MoveOutcome::permission_denied, "Permission denied"};
            return std::nullopt;
        };
    }
};

TEST_F(AdministratorStep, RunsPkexecOnTheMainThreadWithThePathsAsArguments) {
    auto result = install();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    EXPECT_TRUE(temp_root_is_empty());
    EXPECT_EQ(runner_.pkexec_thread, main_.id());

    const auto& command = runner_.commands.at(0);
    ASSERT_EQ(command.size(), 8u);
    EXPECT_EQ(std::vector<std::string>(command.begin(), command.begin() + 3),
              (std::vector<std::string>{"pkexec", "/bin/sh", "-c"}));
    EXPECT_EQ(command[5], target().string());
    EXPECT_TRUE(fs::path(command[6]).filename().string().starts_with(extraction_folder_prefix));
    EXPECT_EQ(fs::path(command[7]).filename(), "current_app");
}

TEST_F(AdministratorStep, TakesEveryCharacterOfThePathsLiterally) {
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
    EXPECT_EQ(result.error(), "Failed to move the new app into place");
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(temp_root_is_empty());
}

TEST_F(AdministratorStep, AnEndedEventLoopFailsTheStep) {
    InstallEnvironment env{files_, runner_, [](std::function<void()> task) { task = nullptr; }};
    auto result = install_package(bytes_of(package_), target(), env);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to move the new app into place");
    EXPECT_EQ(read_tree(target()), old_app);
}

TEST(PrivilegedReplaceScript, PutsTheOldFolderBackWhenTheSecondMoveFails) {
    TempDir dir;
    write_tree(dir.path() / "app", {{"quorvanta", "old program"}});
    auto command = privileged_replace_command(dir.path() / "app", dir.path() / "missing", dir.path() / "old");
    command.erase(command.begin());  // run without pkexec
    EXPECT_NE(run_tool(command), 0);
    EXPECT_EQ(read_tree(dir.path() / "app"), (std::map<std::string, std::string>{{"quorvanta", "old program"}}));
    EXPECT_FALSE(fs::exists(dir.path() / "old"));
}

// The temporary folder on another file system than the application, as
// with a tmpfs /tmp: moves become copies.
class CrossDeviceInstall : public BundleInstall {
protected:
    void SetUp() override {
        struct stat shm {}, work {};
        if (::stat("/dev/shm", &shm) != 0 || ::stat(dir_.path().c_str(), &work) != 0 || shm.st_dev == work.st_dev)
            GTEST_SKIP() << "no second file system for the temporary folder";
        BundleInstall::SetUp();
    }
    fs::path temp_root() const override { return shm_.path(); }

    class ShmDir {
    public:
        ShmDir() {
            std::string pattern = "/dev/shm/qv-updater-test-XXXXXX";
            if (::mkdtemp(pattern.data())) path_ = pattern;
        }
        ~ShmDir() {
            std::error_code ec;
            if (!path_.empty()) fs::remove_all(path_, ec);
        }
        const fs::path& path() const { return path_; }

    private:
        fs::path path_;
    };
    ShmDir shm_;
    ScriptedFileSystem shm_files_{shm_.path()};
};

TEST_F(CrossDeviceInstall, InstallsAndRestoresAcrossFileSystems) {
    InstallEnvironment env{shm_files_, runner_, {}};
    auto result = install_package(bytes_of(package_), target(), env);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(read_tree(target()), new_app);
    EXPECT_TRUE(fs::is_empty(shm_.path()));

    fs::remove_all(target());
    write_tree(target(), {{"quorvanta", "old program"}, {"share/data", "old data"}});
    shm_files_.on_move = [](const fs::path& from, const fs::path&) -> std::optional<MoveResult> {
        if (from.filename().string().starts_with(extraction_folder_prefix)) return MoveResult{MoveOutcome::failed, "disk full"};
        return std::nullopt;
    };
    ASSERT_FALSE(install_package(bytes_of(package_), target(), env));
    EXPECT_EQ(read_tree(target()), old_app);
    EXPECT_TRUE(fs::is_empty(shm_.path()));
}

}  // namespace
}  // namespace qv::shell::updater
