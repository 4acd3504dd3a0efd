#pragma once
// The window shell's backend for the system the program is built for. The
// build links exactly one backend, and that one defines it (shell/gtk/ on
// Linux).

#include <memory>

#include "shell/backend.h"

namespace qv::shell {

std::unique_ptr<Backend> make_system_backend();

}  // namespace qv::shell
