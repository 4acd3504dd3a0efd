#pragma once
// The program's page commands: one table of name and handler. The permission
// manifest (config/app_acl.cpp) grants the same names.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "shell/shell.h"
#include "src/services.h"

namespace qv::program {

inline constexpr std::size_t max_title_chars = 120;
inline constexpr std::size_t max_body_chars = 400;
inline constexpr std::int64_t max_badge_count = 999;

// A page command: the name a page calls and what answers it.
struct PageCommand {
    std::string_view name;
    void (*handler)(shell::CommandCall& call, const Services& services);
};

// Every page command of the program, each name once.
std::span<const PageCommand> page_commands();

// The command router: answers the call and returns true for a name of the
// table; returns false, unanswered, for any other name.
bool handle_invoke(shell::CommandCall& call);
bool route_command(shell::CommandCall& call, const Services& services);

}  // namespace qv::program
