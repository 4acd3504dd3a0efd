#include "shell/plugins/single_instance_connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace qv::shell::single_instance {

HandoverConnection::HandoverConnection(int fd, Clock::time_point deadline) : fd_(fd), deadline_(deadline) {}

HandoverConnection::~HandoverConnection() {
    if (fd_ >= 0) ::close(fd_);
}

HandoverConnection::HandoverConnection(HandoverConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      deadline_(other.deadline_),
      state_(other.state_),
      message_(std::move(other.message_)) {}

HandoverConnection& HandoverConnection::operator=(HandoverConnection&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        deadline_ = other.deadline_;
        state_ = other.state_;
        message_ = std::move(other.message_);
    }
    return *this;
}

HandoverConnection::State HandoverConnection::read_available() {
    std::array<char, 64 * 1024> buffer{};
    while (state_ == State::reading) {
        // One byte past the limit is enough to know the message is too long.
        const std::size_t room = max_handover_bytes + 1 - message_.size();
        const ssize_t n = ::recv(fd_, buffer.data(), std::min(buffer.size(), room), MSG_DONTWAIT);
        if (n == 0) {
            state_ = State::complete;
        } else if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            state_ = State::failed;
        } else {
            message_.append(buffer.data(), static_cast<std::size_t>(n));
            if (message_.size() > max_handover_bytes) {
                state_ = State::too_large;
                // What was read of it is of no use; let the memory go now.
                std::string().swap(message_);
            }
        }
    }
    return state_;
}

}  // namespace qv::shell::single_instance
