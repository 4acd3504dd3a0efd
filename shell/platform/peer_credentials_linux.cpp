#include "shell/platform/peer_credentials.h"

#include <sys/socket.h>

namespace qv::shell::platform {

// The credentials the kernel recorded when the connection was made.
std::optional<uid_t> peer_user_id(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return std::nullopt;
    return credentials.uid;
}

}  // namespace qv::shell::platform
