// The opener runs the xdg-open found first in PATH: here a recording one.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/plugins/plugins.h"

namespace qv::testing {
namespace {

namespace fs = std::filesystem;

// Records its argument count, each argument on a line, where its standard
// streams lead and which descriptors it holds; exits with $FAKE_OPEN_STATUS.
constexpr const char* recording_open_tool = R"sh(#!/bin/sh
streams="$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)"
descriptors="$(ls /proc/$$/fd | tr '\n' ' ')"
out="$FAKE_OPEN_RECORD"
echo "$#" > "$out"
for arg in "$@"; do printf '%s\n' "$arg" >> "$out"; done
printf '%s\n%s\n' "$streams" "$descriptors" >> "$out"
echo "noise on stdout"
echo "noise on stderr" >&2
exit "${FAKE_OPEN_STATUS:-0}"
)sh";

// Each test gets a folder holding a recording xdg-open placed first in PATH, plus a record file
// named through FAKE_OPEN_RECORD. The exit status is 0 unless a test sets FAKE_OPEN_STATUS.
class Opener : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel test processes out of each other's folders.
        folder_ = fs::temp_directory_path() / ("qv-opener-" + std::to_string(::getpid()));
        fs::create_directories(folder_ / "bin");
        const fs::path tool = folder_ / "bin" / "xdg-open";
        std::ofstream(tool) << recording_open_tool;
        // The owner execute permission is needed for the launcher to run the script at all.
        fs::permissions(tool, fs::perms::owner_all);
        record_ = folder_ / "record";
        saved_path_ = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
        ::setenv("PATH", ((folder_ / "bin").string() + ":" + saved_path_).c_str(), 1);
        ::setenv("FAKE_OPEN_RECORD", record_.c_str(), 1);
        ::unsetenv("FAKE_OPEN_STATUS");
    }
    void TearDown() override {
        ::setenv("PATH", saved_path_.c_str(), 1);
        fs::remove_all(folder_);
    }

    // Reads the record line by line. When the tool never ran, the file is absent and the result is
    // empty.
    std::vector<std::string> recorded_lines() const {
        std::ifstream in(record_);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::unique_ptr<shell::plugins::OpenerPlugin> opener_ = shell::plugins::make_opener_plugin();
    fs::path folder_;
    fs::path record_;
    std::string saved_path_;
};

TEST_F(Opener, HandsTheExactUrlToXdgOpenAloneWithItsStreamsDiscarded) {
    // A descriptor of ours that a long-lived handler must not inherit.
    const int ours = ::open("/dev/null", O_RDONLY);  // deliberately not close-on-exec
    // A shell would split or expand the space, the ampersand and $(x). Arriving as one unchanged
    // argument shows the URL was passed directly.
    const std::string url = "https://example.com/a b?q=1&r=$(x)#frag";
    const auto opened = opener_->open_url(url);
    ::close(ours);
    ASSERT_TRUE(opened) << opened.error();

    const auto lines = recorded_lines();
    // Six lines: the argument count, the URL, the targets of descriptors 0, 1 and 2, then the open
    // descriptor numbers.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[1], url);
    for (int fd = 0; fd < 3; ++fd) EXPECT_EQ(lines[2 + fd], "/dev/null") << "fd " << fd;
    std::istringstream fds(lines[5]);
    // ours is still open while the launcher runs, so finding its number in the list would mean the
    // child inherited it.
    for (std::string fd; fds >> fd;) EXPECT_NE(fd, std::to_string(ours)) << "inherited a descriptor";
}

TEST_F(Opener, UnsuccessfulExitIsAnErrorNamingTheLauncherAndItsStatus) {
    ::setenv("FAKE_OPEN_STATUS", "4", 1);
    const auto opened = opener_->open_url("mailto:ana@example.com");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "xdg-open exited with status 4");
}

TEST_F(Opener, MissingLauncherIsAnError) {
    ::setenv("PATH", folder_.c_str(), 1);  // holds no xdg-open
    const auto opened = opener_->open_url("tel:+351210000000");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "failed to run xdg-open: No such file or directory");
}

TEST_F(Opener, TextThatWouldReadAsAnOptionIsRefused) {
    const auto opened = opener_->open_url("--manual");
    ASSERT_FALSE(opened);
    // No record file means the tool never ran: the text was rejected before any launch.
    EXPECT_FALSE(fs::exists(record_));
}

}  // namespace
}  // namespace qv::testing
