#pragma once
// Deep links that arrive while the program runs.

#include <optional>
#include <string_view>

#include "base/url/url.h"
#include "shell/shell.h"

namespace qv::program {

// The listener of "deep-link://new-url": the payload must be a JSON array of
// absolute-URL strings, else the whole event is ignored; the main window is
// sent once, to the page of the last link of the program's scheme.
void handle_deep_link_event(const shell::ShellHandle& handle, std::string_view payload);

// The page on the service (`base`) of the payload's last link of the
// program's scheme; none when there is no such link or the payload is not a
// JSON array of absolute-URL strings.
std::optional<Url> last_deep_link_target(const Url& base, std::string_view payload);

}  // namespace qv::program
