// The opener runs the xdg-open found first in PATH and watches it from the
// event loop: here a recording one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "shell/plugins/plugins.h"
#include "test_shell.h"
#include "tests/support/temp_folder.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

using namespace std::chrono_literals;

// Records its argument count, each argument on a line, where its standard
// streams lead and which descriptors it holds; stays $FAKE_OPEN_SECONDS
// seconds (as a handler run in the foreground would); exits with
// $FAKE_OPEN_STATUS. With $FAKE_OPEN_LOG, adds "start URL" to it as it
// starts and "end URL" as it is about to exit.
constexpr const char* recording_open_tool = R"sh(#!/bin/sh
streams="$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)"
descriptors="$(ls /proc/$$/fd | tr '\n' ' ')"
out="$FAKE_OPEN_RECORD"
echo "$#" > "$out"
for arg in "$@"; do printf '%s\n' "$arg" >> "$out"; done
printf '%s\n%s\n' "$streams" "$descriptors" >> "$out"
echo "noise on stdout"
echo "noise on stderr" >&2
if [ -n "$FAKE_OPEN_LOG" ]; then echo "start $1" >> "$FAKE_OPEN_LOG"; fi
sleep "${FAKE_OPEN_SECONDS:-0}"
if [ -n "$FAKE_OPEN_LOG" ]; then echo "end $1" >> "$FAKE_OPEN_LOG"; fi
exit "${FAKE_OPEN_STATUS:-0}"
)sh";

class Opener : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(folder_ / "bin");
        const fs::path tool = folder_ / "bin" / "xdg-open";
        std::ofstream(tool) << recording_open_tool;
        fs::permissions(tool, fs::perms::owner_all);
        record_ = folder_ / "record";
        saved_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        ::setenv("PATH", ((folder_ / "bin").string() + ":" + saved_path_).c_str(), 1);
        ::setenv("FAKE_OPEN_RECORD", record_.c_str(), 1);
        ::unsetenv("FAKE_OPEN_STATUS");
        ::unsetenv("FAKE_OPEN_SECONDS");
        ::unsetenv("FAKE_OPEN_LOG");
        std::vector<std::unique_ptr<shell::Plugin>> plugins;
        plugins.push_back(shell::plugins::make_opener_plugin());
        shell_ = std::make_unique<TestShell>(std::move(plugins));
        ASSERT_TRUE(shell_->built()) << shell_->build_error();
        opener_ = shell_->handle().plugin<shell::plugins::OpenerPlugin>("opener");
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
    }

    std::vector<std::string> recorded_lines() const {
        std::ifstream in(record_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // Hands `url` over and runs the event loop until the answer arrives there.
    Result<void> open_url(const std::string& url) {
        std::optional<Result<void>> answer;
        std::thread::id answered_on;
        opener_->open_url(url, std::nullopt, [&](Result<void> opened) {
            answered_on = std::this_thread::get_id();
            answer = std::move(opened);
        });
        EXPECT_TRUE(shell_->backend().pump_until([&] { return answer.has_value(); }, 10s)) << url;
        EXPECT_EQ(answered_on, shell_->backend().main_thread());
        return answer.value_or(fail("no answer"));
    }

    std::unique_ptr<TestShell> shell_;
    shell::plugins::OpenerPlugin* opener_ = nullptr;
    const qv::test_support::TempFolder folder_{"qv-opener"};
    fs::path record_;
    std::string saved_path_;
};

TEST_F(Opener, HandsTheExactUrlToXdgOpenAloneWithItsStreamsDiscarded) {
    // A descriptor of ours that a long-lived handler must not inherit.
    // Deliberately not close-on-exec, and numbered above what the tool's own
    // shell opens (its command substitution's pipe takes the lowest free one).
    const int opened_null = ::open("/dev/null", O_RDONLY);
    const int ours = ::fcntl(opened_null, F_DUPFD, 50);
    ::close(opened_null);
    const std::string url = "https://example.com/a b?q=1&r=$(x)#frag";
    const auto opened = open_url(url);
    ::close(ours);
    ASSERT_TRUE(opened) << opened.error();

    const auto lines = recorded_lines();
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], url);
    for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(lines[2 + fd], "/dev/null") << "fd " << fd;
    std::istringstream fds(lines[5]);
    for (std::string fd; fds >> fd;) EXPECT_NE(fd, std::to_string(ours)) << "inherited a descriptor";
}

TEST_F(Opener, UnsuccessfulExitIsAnErrorNamingTheLauncherAndItsStatus) {
    ::setenv("FAKE_OPEN_STATUS", "4", 1);
    const auto opened = open_url("mailto:ana@example.com");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "xdg-open exited with status 4");
}

TEST_F(Opener, MissingLauncherIsAnError) {
    ::setenv("PATH", folder_.path().c_str(), 1);  // holds no xdg-open
    const auto opened = open_url("tel:+351210000000");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "failed to run xdg-open: No such file or directory");
}

TEST_F(Opener, TextThatWouldReadAsAnOptionIsRefused) {
    const auto opened = open_url("--manual");
    ASSERT_FALSE(opened);
    EXPECT_FALSE(fs::exists(record_));
}

TEST_F(Opener, ReturnsAtOnceAndCountsAToolStillRunningAfterItsWaitAsHandedOver) {
    ::setenv("FAKE_OPEN_SECONDS", "10", 1);
    ::setenv("FAKE_OPEN_STATUS", "5", 1);  // never seen: the tool is still running when the answer is given
    std::optional<Result<void>> answer;
    const auto asked = std::chrono::steady_clock::now();
    opener_->open_url("https://example.com/", std::nullopt, [&](Result<void> opened) { answer = std::move(opened); });
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 500ms) << "the caller waited for the tool";
    EXPECT_FALSE(answer.has_value());

    ASSERT_TRUE(shell_->backend().pump_until([&] { return answer.has_value(); }, 8s));
    const auto waited = std::chrono::steady_clock::now() - asked;
    EXPECT_TRUE(*answer) << answer->error();
    EXPECT_GE(waited, shell::plugins::open_tool_wait);
    EXPECT_LT(waited, shell::plugins::open_tool_wait + 2s);
}

// The tool is watched from the event loop: however many run a handler in the
// foreground, the shell's workers stay free for other work.
TEST_F(Opener, ToolsThatStayHoldNoWorker) {
    ::setenv("FAKE_OPEN_SECONDS", "10", 1);
    int answered = 0;
    for (int i = 0; i < 6; ++i) {
        opener_->open_url("https://example.com/" + std::to_string(i), std::nullopt, [&](Result<void>) { ++answered; });
    }
    std::atomic<bool> ran = false;
    shell_->handle().spawn([&] { ran = true; });
    EXPECT_TRUE(shell_->backend().pump_until([&] { return ran.load(); }, 1s)) << "a worker waits for the tool";
    ASSERT_TRUE(shell_->backend().pump_until([&] { return answered == 6; }, 8s));
}

TEST_F(Opener, AToolThatFailsFastIsAnsweredWithoutWaitingOutTheWait) {
    ::setenv("FAKE_OPEN_STATUS", "3", 1);
    const auto asked = std::chrono::steady_clock::now();
    const auto opened = open_url("mailto:ana@example.com");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, shell::plugins::open_tool_wait);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "xdg-open exited with status 3");
}

TEST_F(Opener, ThePagesOpenUrlCommandIsAnsweredOnTheEventLoop) {
    ::setenv("FAKE_OPEN_STATUS", "2", 1);
    std::optional<std::string> rejected;
    shell::CommandCall call("open_url", {{"url", "tel:+351210000000"}}, shell::PayloadKind::json, "main", "main",
                            shell_->handle(), {[](nlohmann::json) {}, [&](std::string error) { rejected = error; }});
    ASSERT_TRUE(opener_->invoke("open_url", call));
    ASSERT_TRUE(shell_->backend().pump_until([&] { return rejected.has_value(); }, 10s));
    EXPECT_EQ(*rejected, "xdg-open exited with status 2");
    EXPECT_EQ(recorded_lines().at(1), "tel:+351210000000");
}

// Many hand-overs asked for at once: a few tools run at a time, the others
// wait and start in the order asked, and each call is answered.
TEST_F(Opener, AFewToolsRunAtOnceAndTheOthersStartInOrder) {
    using shell::plugins::max_open_tools_at_once;
    const fs::path log = folder_ / "log";
    ::setenv("FAKE_OPEN_LOG", log.c_str(), 1);
    ::setenv("FAKE_OPEN_SECONDS", "1", 1);
    constexpr std::size_t count = 10;
    std::size_t succeeded = 0;
    std::size_t answered = 0;
    for (std::size_t i = 0; i < count; ++i) {
        opener_->open_url("https://example.com/" + std::to_string(i), std::nullopt, [&](Result<void> opened) {
            ++answered;
            if (opened) ++succeeded;
        });
    }
    ASSERT_TRUE(shell_->backend().pump_until([&] { return answered == count; }, 30s)) << answered;
    EXPECT_EQ(succeeded, count);

    // The tools that run together may log in any order; one that waited
    // starts only once as many before it have ended.
    std::ifstream in(log);
    std::size_t starts = 0;
    std::size_t ends = 0;
    std::size_t most_running = 0;
    for (std::string event, url; in >> event >> url;) {
        if (event == "end") {
            ++ends;
            continue;
        }
        ++starts;
        most_running = std::max(most_running, starts - ends);
        const std::size_t number = std::stoul(url.substr(std::string("https://example.com/").size()));
        if (number >= max_open_tools_at_once) {
            EXPECT_GE(ends, number - max_open_tools_at_once + 1) << url;
        }
    }
    EXPECT_EQ(starts, count);
    EXPECT_EQ(most_running, max_open_tools_at_once);
}

TEST_F(Opener, AHandOverPastTheWaitingBoundFailsAtOnce) {
    using shell::plugins::max_open_tools_at_once;
    using shell::plugins::max_opens_waiting;
    ::setenv("FAKE_OPEN_SECONDS", "5", 1);
    std::size_t answered = 0;
    for (std::size_t i = 0; i < max_open_tools_at_once + max_opens_waiting; ++i) {
        opener_->open_url("https://example.com/" + std::to_string(i), std::nullopt, [&](Result<void>) { ++answered; });
    }
    const auto refused = open_url("https://example.com/one-too-many");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "too many links are waiting for the system's open tool");
    EXPECT_EQ(answered, 0u) << "the tools run for 5 s";
}

}  // namespace
}  // namespace qv::testing
