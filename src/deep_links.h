#pragma once
// Deep links that arrive while the program runs.

#include <string_view>

#include "shell/shell.h"

namespace qv::program {

// The listener of "deep-link://new-url": the payload must be a JSON array of
// absolute-URL strings, else the whole event is ignored; the main window is
// sent once, to the page of the last link of the program's scheme.
void handle_deep_link_event(const shell::ShellHandle& handle, std::string_view payload);

}  // namespace qv::program
