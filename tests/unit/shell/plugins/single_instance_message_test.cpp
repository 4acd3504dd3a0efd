/*
 * Checks the handover message format from both sides: read_handover_message splits a message into
 * a working directory and arguments and leaves out the pieces that are not UTF-8, and
 * handover_message builds what a second launch sends, so that a round trip gives back the same
 * values. Each table of cases goes through one parse and compares both parts, with the case name
 * traced on failure. socket_path is checked for how it derives the socket file's name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/plugins/single_instance_message.h"
#include "shell/plugins/single_instance_socket.h"

namespace qv::shell::single_instance {
namespace {

using namespace std::string_literals;

struct SplitCase {
    const char* name;
    std::string message;
    std::string cwd;
    std::vector<std::string> args;
};

// Example: in "/w\0\0\0x" the working directory ends at the first two NULs, leaving "\0x", which
// splits at its NUL into "" and "x". With no two NULs anywhere, both parts read as empty and the
// arguments hold one empty string.
TEST(HandoverMessage, SplitsAtTheFirstTwoNulsAndAtEveryNulAfter) {
    const SplitCase cases[] = {
        {"usual", "/home/ana\0\0/usr/bin/quorvanta\0--flag"s, "/home/ana", {"/usr/bin/quorvanta", "--flag"}},
        {"empty pieces kept", "/w\0\0a\0\0b\0"s, "/w", {"a", "", "b", ""}},
        {"empty argument text", "/w\0\0"s, "/w", {""}},
        {"empty working directory", "\0\0prog"s, "", {"prog"}},
        {"three NULs: the first two separate", "/w\0\0\0x"s, "/w", {"", "x"}},
        {"no two NULs", "/w\0prog"s, "", {""}},
        {"nothing at all", ""s, "", {""}},
        {"non-ASCII text", "/tmp/pasta ç\0\0quorvanta\0ação"s, "/tmp/pasta ç", {"quorvanta", "ação"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Handover handover = read_handover_message(c.message);
        EXPECT_EQ(handover.cwd, c.cwd);
        EXPECT_EQ(handover.args, c.args);
    }
}

// A launch still counts when a piece of its message is not UTF-8: the window
// comes forward and the valid arguments arrive.
TEST(HandoverMessage, LeavesOutOnlyThePiecesThatAreNotUtf8) {
    // A working directory that is not UTF-8 reads as empty while the arguments stay; a lone
    // argument that is not UTF-8 leaves an empty list, not the {""} that an empty argument text
    // gives.
    const SplitCase cases[] = {
        {"a byte that never occurs in UTF-8", "/w\0\0prog\0bad\xff\0quorvanta://login"s, "/w",
         {"prog", "quorvanta://login"}},
        {"a sequence cut short", "/w\0\0\xc3"s, "/w", {}},
        {"an overlong slash in the working directory", "/w\xc0\xaf\0\0prog"s, "", {"prog"}},
        {"a surrogate", "/w\0\0\xed\xa0\x80\0x"s, "/w", {"x"}},
        {"no two NULs and not UTF-8", "/w\0\xff"s, "", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Handover handover = read_handover_message(c.message);
        EXPECT_EQ(handover.cwd, c.cwd);
        EXPECT_EQ(handover.args, c.args);
    }
}

TEST(HandoverMessage, ReadsBackWhatASecondLaunchWrites) {
    const std::vector<std::string> args = {"/opt/quorvanta", "", "quorvanta://workorder/42", "x y"};
    const auto message = handover_message("/home/ana/docs", args);
    // The empty second argument shows as two NULs in a row; only the first such pair in the
    // message separates the working directory.
    EXPECT_EQ(message, "/home/ana/docs\0\0/opt/quorvanta\0\0quorvanta://workorder/42\0x y"s);
    const Handover handover = read_handover_message(message);
    EXPECT_EQ(handover.cwd, "/home/ana/docs");
    EXPECT_EQ(handover.args, args);
}

// Dots and dashes become underscores between "/tmp/" and "_si.sock", so 90 bytes of identifier
// give 5 + 90 + 8 = 103 bytes, the value the last check expects of max_socket_path_bytes.
TEST(SocketPath, NamesTheSocketAfterTheBundleIdentifier) {
    EXPECT_EQ(socket_path("com.quorvanta.desktop"), "/tmp/com_quorvanta_desktop_si.sock");
    EXPECT_EQ(socket_path("org.my-app.x-y"), "/tmp/org_my_app_x_y_si.sock");
    // 90 bytes of identifier make the longest usable path.
    EXPECT_EQ(socket_path(std::string(90, 'a')).size(), max_socket_path_bytes);
}

}  // namespace
}  // namespace qv::shell::single_instance
