#pragma once
// A thread whose stack size the caller chooses, which the standard thread
// cannot give. One implementation per platform (thread_with_stack_<system>.cpp).

#include <cstddef>
#include <functional>
#include <system_error>

namespace qv::shell::platform {

// Runs `body` on a new thread with a stack of `stack_size` bytes and waits for
// it to end. The system's error when the thread cannot be made; `body` has
// not run then.
std::error_code run_on_thread_with_stack(std::size_t stack_size, std::function<void()> body);

}  // namespace qv::shell::platform
