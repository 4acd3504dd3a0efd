// Single instance between real processes of qv_desktop_launch.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process_runner.h"
#include "launch_record.h"
#include "shell/plugins/single_instance_socket.h"
#include "tests/support/temp_folder.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

// The launch program's path comes from the QV_DESKTOP_LAUNCH macro; each launch runs it with the
// bundle identifier and a record path as its first two arguments.
constexpr const char* launch_program = QV_DESKTOP_LAUNCH;

// The pid and a per-process counter keep identifiers apart across test processes and across calls
// in one process, e.g. "com.quorvanta.test.si.p4242-0" then "-1", so each test gets a socket path
// of its own.
std::string unique_bundle_identifier(std::string_view stem) {
    static std::atomic<int> counter = 0;
    return std::string(stem) + ".p" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Callers read st_ino == 0 as "no file at this path". Because lstat is used, a link at the path is
// described itself, not its target.
struct stat stat_of(const std::string& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) info.st_ino = 0;
    return info;
}

// A connection to the socket as this process; -1 when it fails.
int connect_raw(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is copied without a terminator; sun_path was zeroed when address was
    // value-initialised, so a shorter path still ends in a NUL.
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Connects as this process and writes `message` raw.
void send_raw(const std::string& path, std::string_view message) {
    const int fd = connect_raw(path);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    // One send must carry the whole message or the test fails; MSG_NOSIGNAL turns a peer that has
    // hung up into an error return instead of SIGPIPE.
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(message.size()));
    ::close(fd);
}

// The most memory the process has held at once (VmHWM), in KiB.
std::size_t peak_resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        // A line such as "VmHWM:   12345 kB" yields 12345: stoul skips the leading spaces and
        // stops before " kB".
        if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
    }
    ADD_FAILURE() << "no VmHWM for " << pid;
    return 0;
}

// Each test gets a fresh bundle identifier and socket path; the launched children are held in
// children_ so that their references stay valid while tests use them.
class SingleInstanceProcesses : public ::testing::Test {
protected:
    void SetUp() override {
        // Records and the program copy for launches running as another user live in this folder,
        // so everyone may write to it.
        fs::permissions(folder_.path(), fs::perms::all);  // the "nobody" launches write here too
        use_bundle(unique_bundle_identifier("com.quorvanta.test.si"));
    }

    // The socket file is removed whatever state the test left it in, so no file remains at the
    // path after the test.
    void TearDown() override {
        children_.clear();
        ::unlink(socket_path_.c_str());
    }

    void use_bundle(std::string bundle) {
        bundle_ = std::move(bundle);
        socket_path_ = shell::single_instance::socket_path(bundle_);
    }

    // Each record is created empty and made readable and writable by everyone, so a launch running
    // as another user can append its lines too.
    fs::path new_record(const std::string& name) {
        const fs::path path = folder_ / (name + ".jsonl");
        std::ofstream{path};
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                  fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
        return path;
    }

    // Handed-over arguments are compared against this same layout: program, bundle identifier,
    // record path, then the extras last.
    std::vector<std::string> launch_argv(const fs::path& program, const fs::path& record,
                                         std::vector<std::string> extra = {}) const {
        std::vector<std::string> argv = {program.string(), bundle_, record.string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }

    Child& launch(const fs::path& record, std::vector<std::string> extra = {}, ChildOptions options = {}) {
        // A launch as another user runs the program from the path that program_for_everyone gives
        // under folder_/bin rather than from its build location.
        const fs::path program = options.as_nobody ? program_for_everyone(launch_program, folder_ / "bin") : fs::path(launch_program);
        children_.push_back(std::make_unique<Child>(launch_argv(program, record, std::move(extra)), options));
        return *children_.back();
    }

    // A launch that has reached its setup: it runs as an instance.
    Child& launch_running(const fs::path& record, std::vector<std::string> extra = {}, ChildOptions options = {}) {
        Child& child = launch(record, std::move(extra), options);
        // Only a launch that runs as an instance writes "ready"; one that hands over ends before
        // its setup and leaves its record empty.
        const auto ready = wait_for_lines(record, "ready");
        EXPECT_EQ(ready.size(), 1u) << "the launch did not come up";
        return child;
    }

    // A second launch whose last argument is `marker` hands over and ends; its
    // handover is the only one the running instance (recording to
    // `running_record`) has had.
    void expect_sole_handover(const fs::path& running_record, const std::string& marker) {
        // The second launch gets a fresh record of its own; exit status 0 means it handed over and
        // ended.
        Child& second = launch(new_record("second"), {marker});
        EXPECT_EQ(second.wait_exit(10s), 0);
        const auto handovers = wait_for_lines(running_record, "second_instance");
        ASSERT_EQ(handovers.size(), 1u);
        // Because launch_argv puts the extras last, the last handed-over argument identifies which
        // launch this was.
        EXPECT_EQ(handovers[0]["args"].back(), marker);
    }

    const qv::test_support::TempFolder folder_{"qv-si"};
    std::string bundle_;
    std::string socket_path_;
    std::vector<std::unique_ptr<Child>> children_;
};

TEST_F(SingleInstanceProcesses, SecondLaunchHandsOverItsExactWorkingDirectoryAndArgumentsAndExitsZero) {
    const auto first_record = new_record("first");
    launch_running(first_record);

    const fs::path cwd = folder_ / "pasta de trabalho ç";
    fs::create_directories(cwd);
    const std::vector<std::string> extra = {"", "ação", "--flag=1", "two words", ""};
    const auto second_record = new_record("second");
    // The second launch starts in a folder whose name has a space and non-ASCII text, and its
    // extras include empty arguments at both ends, all of which the message must keep.
    Child& second = launch(second_record, extra, in_folder(cwd));

    EXPECT_EQ(second.wait_exit(10s), 0);
    const auto handovers = wait_for_lines(first_record, "second_instance");
    ASSERT_EQ(handovers.size(), 1u);
    EXPECT_EQ(handovers[0]["cwd"], cwd.string());
    // The whole argv arrives, including program path, bundle identifier and record path, not only
    // the extras.
    EXPECT_EQ(handovers[0]["args"], launch_argv(launch_program, second_record, extra));
    // The second launch ended during the build: it never reached its setup.
    EXPECT_TRUE(read_record(second_record).empty());
}

TEST_F(SingleInstanceProcesses, SocketIsOwnerOnlyAndRemovedWhenTheLoopEnds) {
    const auto record = new_record("first");
    Child& first = launch_running(record);

    const auto info = stat_of(socket_path_);
    ASSERT_NE(info.st_ino, 0u);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // Only the owner's read and write bits are set, and the owner is this test's effective user.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());

    // Ending the first launch ends its loop: it logs "exited", and the socket file is gone
    // afterwards.
    first.terminate();
    EXPECT_EQ(wait_for_lines(record, "exited").size(), 1u);
    EXPECT_EQ(stat_of(socket_path_).st_ino, 0u);
}

TEST_F(SingleInstanceProcesses, StaleSocketFileIsReplacedByTheNextLaunch) {
    // A socket file with nobody listening, as a crashed run leaves it.
    {
        // Binding creates the socket file; closing the descriptor without listening leaves the
        // file with nothing behind it.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socket_path_.data(), socket_path_.size());
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    }
    const auto stale = stat_of(socket_path_);
    ASSERT_NE(stale.st_ino, 0u);

    const auto record = new_record("first");
    launch_running(record);

    // The new launch came up as an instance despite the file already being there, and now takes
    // handovers, so a listening socket replaced the file.
    expect_sole_handover(record, "after-stale");
}

TEST_F(SingleInstanceProcesses, MalformedMessagesAreReadAsTheProtocolSays) {
    const auto record = new_record("first");
    launch_running(record);

    // A single NUL is no separator, so this reads as working directory "" and arguments {""}.
    send_raw(socket_path_, "no separator\0here"s);  // no two NULs: both parts empty
    send_raw(socket_path_, "/w\0\0bad \xff byte\0ok"s);  // the piece that is not UTF-8 is left out
    // The trailing NUL adds an empty last argument, giving {"a", ""}.
    send_raw(socket_path_, "/w\0\0a\0"s);
    const auto handovers = wait_for_lines(record, "second_instance", 3);
    ASSERT_EQ(handovers.size(), 3u);
    EXPECT_EQ(handovers[0]["cwd"], "");
    EXPECT_EQ(handovers[0]["args"], std::vector<std::string>{""});
    EXPECT_EQ(handovers[1]["cwd"], "/w");
    EXPECT_EQ(handovers[1]["args"], std::vector<std::string>{"ok"});
    EXPECT_EQ(handovers[2]["cwd"], "/w");
    EXPECT_EQ(handovers[2]["args"], (std::vector<std::string>{"a", ""}));
}

TEST_F(SingleInstanceProcesses, APeerThatNeverEndsItsMessageHoldsUpNoLaterLaunch) {
    const auto record = new_record("first");
    launch_running(record);
    const int slow = connect_raw(socket_path_);
    ASSERT_GE(slow, 0);
    const std::string started = "/w\0\0slow"s;
    // Only the start of a message is sent and the connection stays open, so the instance never
    // sees the message end.
    ASSERT_EQ(::send(slow, started.data(), started.size(), MSG_NOSIGNAL), static_cast<ssize_t>(started.size()));

    expect_sole_handover(record, "not-held-up");
    // The slow peer was still connected meanwhile; its time runs out later
    // and its message never counts.
    char byte = 0;
    // A non-blocking recv giving -1 means neither data nor end of file: the instance still held
    // the slow connection while the other launch was handed over.
    EXPECT_EQ(::recv(slow, &byte, 1, MSG_DONTWAIT), -1) << "the slow peer was dropped before the launch came";
    pollfd hang_up{slow, POLLIN, 0};
    // Up to 30 s for the instance's read time to run out; the socket then turns readable, and recv
    // returning 0 is end of file, the instance having closed it.
    ASSERT_EQ(::poll(&hang_up, 1, 30'000), 1) << "the slow peer was never dropped";
    EXPECT_EQ(::recv(slow, &byte, 1, MSG_DONTWAIT), 0);
    ::close(slow);
    // A further 500 ms passes with still only one handover: the slow peer's partial message was
    // never counted.
    EXPECT_EQ(wait_for_lines(record, "second_instance", 2, 500ms).size(), 1u);
}

TEST_F(SingleInstanceProcesses, AHugeMessageIsDroppedWithoutGrowingTheInstance) {
    const auto record = new_record("first");
    Child& first = launch_running(record);
    const int fd = connect_raw(socket_path_);
    ASSERT_GE(fd, 0);
    const std::string chunk(1 << 20, 'x');
    std::size_t sent = 0;
    const std::size_t huge = std::size_t{512} << 20;
    // Up to 512 MiB goes out in 1 MiB chunks; the loop stops at the first failed send, which comes
    // once the instance has stopped reading and closed its end.
    while (sent < huge) {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
    EXPECT_LT(sent, huge) << "the instance read the whole message";
    // 128 * 1024 KiB is 128 MiB, a quarter of the message, as the bound on the instance's peak
    // memory.
    EXPECT_LT(peak_resident_kib(first.pid()), 128 * 1024) << "the instance grew with the message";

    // The instance still takes handovers after dropping the huge message.
    expect_sole_handover(record, "after-huge");
}

TEST_F(SingleInstanceProcesses, PathTooLongMakesEveryLaunchAnInstanceOfItsOwn) {
    std::string bundle = unique_bundle_identifier("com.quorvanta.test");
    // The identifier is padded to 91 bytes, which with "/tmp/" and "_si.sock" gives a 104-byte
    // path, one byte past what 90 bytes of identifier make.
    bundle += std::string(91 - bundle.size(), 'x');
    use_bundle(bundle);
    ASSERT_GT(socket_path_.size(), shell::single_instance::max_socket_path_bytes);

    Child& first = launch_running(new_record("first"));
    Child& second = launch_running(new_record("second"));
    // Both launches came up and still run: with the path too long, neither hands over to the
    // other.
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(second.running());
}

TEST_F(SingleInstanceProcesses, ConnectionOfAnotherUserIsDropped) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to act as another user";
    const auto record = new_record("first");
    launch_running(record);
    // Let the other user reach the socket, so only the peer check stands in its way.
    ASSERT_EQ(::chmod(socket_path_.c_str(), 0666), 0);

    // The --send-raw mode connects as the other user and writes "intruder" on the socket.
    Child intruder({program_for_everyone(launch_program, folder_ / "bin").string(), "--send-raw", socket_path_, "intruder"},
                   capturing_stdout(as_nobody()));
    // "connected" shows the connection itself succeeded; the instance then had to drop it after
    // accepting.
    EXPECT_EQ(intruder.read_line(), "connected");
    EXPECT_EQ(intruder.wait_exit(10s), 0);

    // The only handover recorded is the one from the same user, so the intruder's message never
    // counted.
    expect_sole_handover(record, "same-user");
}

TEST_F(SingleInstanceProcesses, InstanceOfAnotherUserIsNeitherUsedNorRemoved) {
    if (!running_as_root()) GTEST_SKIP() << "needs root to act as another user";
    const auto their_record = new_record("theirs");
    launch_running(their_record, {}, as_nobody());
    const auto theirs = stat_of(socket_path_);
    // The socket file now belongs to the other user's running instance.
    ASSERT_EQ(theirs.st_uid, nobody_uid);

    // Their file as it is, then their file handed to us: both times their
    // listener answers with another user id.
    for (const bool chowned : {false, true}) {
        SCOPED_TRACE(chowned ? "file owned by us" : "file owned by them");
        if (chowned) {
            // In the second round the file is handed to us, so ownership of the file alone cannot
            // decide; their listener still answers as another user.
            ASSERT_EQ(::chown(socket_path_.c_str(), ::geteuid(), ::getegid()), 0);
        }
        const auto our_record = new_record(chowned ? "ours-2" : "ours-1");
        Child& ours = launch_running(our_record);
        EXPECT_TRUE(ours.running());
        // Our launch came up as its own instance while the file kept its inode: it neither
        // connected to nor replaced their socket.
        EXPECT_EQ(stat_of(socket_path_).st_ino, theirs.st_ino);
        ours.terminate();
        // Ending our launch leaves their socket file in place.
        EXPECT_EQ(stat_of(socket_path_).st_ino, theirs.st_ino);
    }
    // Their instance had no handover from either of our launches.
    EXPECT_TRUE(wait_for_lines(their_record, "second_instance", 1, 200ms).empty());
}

TEST_F(SingleInstanceProcesses, LinksOfTheSchemeReachTheRunningInstanceAsDeepLinks) {
    const auto record = new_record("first");
    launch(record, {"quorvanta://workorder/7"});
    const auto ready = wait_for_lines(record, "ready");
    ASSERT_EQ(ready.size(), 1u);
    // The first launch reports the scheme links from its own arguments as "current" when it
    // becomes ready.
    EXPECT_EQ(ready[0]["current"], std::vector<std::string>{"quorvanta://workorder/7"});

    Child& plain = launch(new_record("plain"), {"--no-links"});
    EXPECT_EQ(plain.wait_exit(10s), 0);
    Child& linked = launch(new_record("linked"),
                           {"https://other.example/", "quorvanta://login", "not a url", "QUORVANTA://Auth/callback?x=1"});
    EXPECT_EQ(linked.wait_exit(10s), 0);

    // Both launches hand over, but the single deep_link entry carries the linked launch's two
    // links and nothing from the plain launch.
    EXPECT_EQ(wait_for_lines(record, "second_instance", 2).size(), 2u);
    const auto deep_links = wait_for_lines(record, "deep_link");
    ASSERT_EQ(deep_links.size(), 1u);
    EXPECT_EQ(deep_links[0], R"(["quorvanta://login","quorvanta://Auth/callback?x=1"])");
}

TEST_F(SingleInstanceProcesses, RestartedProcessTakesTheSocketOver) {
    const auto record = new_record("first");
    // With --restart-once the instance restarts itself once, logging "ready" a second time.
    Child& first = launch(record, {"--restart-once"});
    const auto runs = wait_for_lines(record, "ready", 2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0]["restarted"], false);
    EXPECT_EQ(runs[1]["restarted"], true);
    // The same pid before and after shows that the program image was replaced in place, not that a
    // new process was started.
    EXPECT_EQ(runs[0]["pid"], runs[1]["pid"]);  // the same process, its image replaced
    EXPECT_EQ(runs[0]["pid"], first.pid());

    // A handover still reaches the restarted image, so it holds the socket again.
    expect_sole_handover(record, "after-restart");
}

}  // namespace
}  // namespace qv::testing
