#pragma once
// The page bridge's routing: a command key names either an application
// command ("desktop_info") or a command of a plugin family
// ("plugin:{family}|{command}"). The bridge entries themselves are Core's
// (Core::invoke_from_page and the policy questions).

#include <optional>
#include <string_view>

namespace qv::shell {

struct CommandKey {
    std::optional<std::string_view> family;  // set for "plugin:" keys
    std::string_view command;                // the part after "|", or the whole name
};

CommandKey split_command_key(std::string_view name);

}  // namespace qv::shell
