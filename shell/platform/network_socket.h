#pragma once
// The sockets the HTTP client opens for its connections: never inherited by a
// child process, and asked whether their connection stands. One
// implementation per platform (network_socket_<system>.cpp).

namespace qv::shell::platform {

// A socket of the given address family, type and protocol that child
// processes do not inherit; -1 when the system refuses.
int open_network_socket(int family, int type, int protocol);
// Closes a socket from open_network_socket; 0, or -1 when it failed.
int close_network_socket(int socket);
// Whether the socket's connection is established (it has a peer).
bool socket_is_connected(int socket);

}  // namespace qv::shell::platform
