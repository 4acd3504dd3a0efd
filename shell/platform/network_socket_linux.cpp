/*
 * Linux sockets for the HTTP client: SOCK_CLOEXEC is added at creation, and a socket is connected
 * when getpeername finds a peer.
 */
#include "shell/platform/network_socket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace qv::shell::platform {

int open_network_socket(int family, int type, int protocol) { return ::socket(family, type | SOCK_CLOEXEC, protocol); }

int close_network_socket(int socket) { return ::close(socket); }

bool socket_is_connected(int socket) {
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

}  // namespace qv::shell::platform
