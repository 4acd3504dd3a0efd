#pragma once
// What the program says about itself: compile-time constants, the same in
// every window title, the page global and desktop_info.

#include <string_view>

#include "config/product.h"

namespace qv::program {

// The operating system as pages see it ("macos" on macOS builds).
inline constexpr std::string_view platform_name = "linux";

}  // namespace qv::program
