#pragma once
// Who is at the other end of a connected local (Unix-domain) socket, as the
// system vouches for it. One implementation per platform, chosen by file in
// the build (peer_credentials_linux.cpp).

#include <optional>

#include <sys/types.h>

namespace qv::shell::platform {

// The effective user id of the peer of the connected socket `fd`; none when
// the system cannot tell.
std::optional<uid_t> peer_user_id(int fd);

}  // namespace qv::shell::platform
