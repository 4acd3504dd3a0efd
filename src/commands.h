#pragma once
// The program's page commands: desktop_info, desktop_notify,
// desktop_set_badge, desktop_open_external, desktop_reload_remote.

#include <cstdint>
#include <string_view>

#include "shell/shell.h"
#include "src/services.h"

namespace qv::program {

inline constexpr std::size_t max_title_chars = 120;
inline constexpr std::size_t max_body_chars = 400;
inline constexpr std::int64_t max_badge_count = 999;

// The command router: answers the call and returns true for the five
// commands; returns false, unanswered, for any other name.
bool handle_invoke(shell::CommandCall& call);
bool route_command(shell::CommandCall& call, const Services& services);

}  // namespace qv::program
