#pragma once
// This process's id, as the system numbers it. One implementation per
// platform (process_id_<system>.cpp).

#include <cstdint>

namespace qv::shell::platform {

std::uint64_t process_id();

}  // namespace qv::shell::platform
