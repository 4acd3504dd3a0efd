// The bounds of one handover connection, read from a real socket pair.

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>

#include "shell/plugins/single_instance_connection.h"

namespace qv::shell::single_instance {
namespace {

using State = HandoverConnection::State;

// What the peer does with its end once its bytes are written.
enum class PeerEnd { closes, stays_open };

// Writes `size` bytes on a thread of its own, then closes its end or keeps it
// open; stops early when the reader has hung up.
class Peer {
public:
    Peer(int fd, std::size_t size, PeerEnd end) : fd_(fd), thread_([this, size, end] { write(size, end); }) {}
    ~Peer() { finish(); }
    // Waits for the writer; how much of the message got through.
    std::size_t finish() {
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return written_;
    }

private:
    void write(std::size_t size, PeerEnd end) {
        const std::string chunk(64 * 1024, 'x');
        while (written_ < size) {
            const ssize_t n = ::send(fd_, chunk.data(), std::min(chunk.size(), size - written_), MSG_NOSIGNAL);
            if (n <= 0) break;
            written_ += static_cast<std::size_t>(n);
        }
        if (end == PeerEnd::closes) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    int fd_;
    std::size_t written_ = 0;
    std::thread thread_;
};

// Reads as the listener does, until the connection is no longer being read
// or nothing has arrived for a while.
State drive(HandoverConnection& connection) {
    while (connection.state() == State::reading) {
        pollfd fd{connection.stream().handle(), POLLIN, 0};
        if (::poll(&fd, 1, 1000) <= 0) break;
        connection.read_available();
    }
    return connection.state();
}

TEST(HandoverConnection, KeepsAMessageUpToTheLimitAndRefusesOneByteMore) {
    struct Case {
        const char* name;
        std::size_t size;
        PeerEnd end;
        State state;
    };
    const Case cases[] = {
        {"nothing, then closed", 0, PeerEnd::closes, State::complete},
        {"a usual message", 300, PeerEnd::closes, State::complete},
        {"exactly the limit", max_handover_bytes, PeerEnd::closes, State::complete},
        {"one byte past the limit", max_handover_bytes + 1, PeerEnd::closes, State::too_large},
        {"far past the limit", 16 * max_handover_bytes, PeerEnd::closes, State::too_large},
        {"a peer that never ends its message", 300, PeerEnd::stays_open, State::reading},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        Peer peer(fds[1], c.size, c.end);
        std::size_t kept = 0;
        {
            HandoverConnection connection(platform::LocalStream{fds[0]},
                                          HandoverConnection::Clock::now() + handover_read_time);
            EXPECT_EQ(drive(connection), c.state);
            kept = connection.message().size();
            if (c.state == State::complete) {
                EXPECT_EQ(connection.message(), std::string(c.size, 'x'));
            }
        }
        peer.finish();
        // A refused message keeps nothing of what was read.
        if (c.state == State::too_large) {
            EXPECT_EQ(kept, 0u);
        }
    }
}

// A 512 MiB message: the reader stops at the limit and, once it lets the
// connection go, the peer can write nothing more.
TEST(HandoverConnection, StopsReadingAHugeMessageAtTheLimit) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    Peer peer(fds[1], std::size_t{512} << 20, PeerEnd::closes);
    {
        HandoverConnection connection(platform::LocalStream{fds[0]},
                                      HandoverConnection::Clock::now() + handover_read_time);
        EXPECT_EQ(drive(connection), State::too_large);
    }
    EXPECT_LT(peer.finish(), 2 * max_handover_bytes);
}

}  // namespace
}  // namespace qv::shell::single_instance
