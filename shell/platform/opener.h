#pragma once
// Handing a URL to the system: the default handler for its scheme (browser,
// mail client, telephony handler), or a named application.

#include <optional>
#include <string_view>

#include "base/result/result.h"

namespace qv::shell::platform {

// Runs the system's open tool for `url` (with `with`, when given, as the tool)
// and waits for it to exit (a worker's task, never the event loop's). Fails
// when the tool cannot run or exits unsuccessfully; the text names the tool.
Result<void> open_with_system(std::string_view url, std::optional<std::string_view> with);

}  // namespace qv::shell::platform
