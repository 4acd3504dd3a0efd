#pragma once
// One handover connection on the running instance's side, read without
// blocking as its bytes arrive. Its bounds: the message may hold at most
// `max_handover_bytes`, and it must end (the peer closes the connection)
// before the connection's deadline. A peer that passes either bound loses its
// connection and nothing of its message is used.

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>

#include "shell/platform/local_socket.h"

namespace qv::shell::single_instance {

// A working directory and a command line fit many times over.
inline constexpr std::size_t max_handover_bytes = std::size_t{4} << 20;
// A second launch writes its whole message at once; a peer that takes longer
// than this is stuck or hostile.
inline constexpr std::chrono::milliseconds handover_read_time{5000};
// Connections read side by side; more wait unaccepted until one ends.
inline constexpr std::size_t max_open_handovers = 8;

class HandoverConnection {
public:
    using Clock = std::chrono::steady_clock;
    enum class State { reading, complete, too_large, failed };

    // Takes an accepted connection.
    HandoverConnection(platform::LocalStream stream, Clock::time_point deadline)
        : stream_(std::move(stream)), deadline_(deadline) {}

    const platform::LocalStream& stream() const { return stream_; }
    Clock::time_point deadline() const { return deadline_; }
    State state() const { return state_; }

    // Takes in what has arrived so far; `complete` once the peer has closed
    // its end. Never waits.
    State read_available();
    // The whole message, once complete.
    const std::string& message() const { return message_; }

private:
    platform::LocalStream stream_;
    Clock::time_point deadline_;
    State state_ = State::reading;
    std::string message_;
};

}  // namespace qv::shell::single_instance
