/*
 * getpid, widened to 64 bits.
 */
#include "shell/platform/process_id.h"

#include <unistd.h>

namespace qv::shell::platform {

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

}  // namespace qv::shell::platform
