#pragma once
// Deep links that arrive while the program runs.

#include <string_view>

#include "shell/shell.h"

namespace qv::program {

// The listener of "deep-link://new-url": the payload must be a JSON array of
// absolute-URL strings, else the whole event is ignored; each link of the
// program's scheme sends the main window to its page, in order.
void handle_deep_link_event(const shell::ShellHandle& handle, std::string_view payload);

}  // namespace qv::program
