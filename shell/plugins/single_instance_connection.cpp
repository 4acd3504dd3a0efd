#include "shell/plugins/single_instance_connection.h"

#include <algorithm>
#include <array>

namespace qv::shell::single_instance {

HandoverConnection::State HandoverConnection::read_available() {
    std::array<char, 64 * 1024> buffer{};
    while (state_ == State::reading) {
        // One byte past the limit is enough to know the message is too long.
        const std::size_t room = max_handover_bytes + 1 - message_.size();
        const auto received = stream_.receive_available(std::span(buffer.data(), std::min(buffer.size(), room)));
        switch (received.kind) {
            case platform::Received::Kind::ended:
                state_ = State::complete;
                break;
            case platform::Received::Kind::failed:
                state_ = State::failed;
                break;
            case platform::Received::Kind::nothing_yet:
                return state_;
            case platform::Received::Kind::bytes:
                message_.append(buffer.data(), received.size);
                if (message_.size() > max_handover_bytes) {
                    state_ = State::too_large;
                    // What was read of it is of no use; let the memory go now.
                    std::string().swap(message_);
                }
                break;
        }
    }
    return state_;
}

}  // namespace qv::shell::single_instance
