#pragma once
// What the program says about itself: compile-time constants, the same in
// every window title, the page global and desktop_info.

#include <string_view>

namespace qv::app {

inline constexpr std::string_view product_name = "Quorvanta";
inline constexpr std::string_view package_version = "0.1.0";
// The operating system as pages see it ("macos" on macOS builds).
inline constexpr std::string_view platform_name = "linux";

}  // namespace qv::app
