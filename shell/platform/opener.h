#pragma once
// Handing a URL to the system: the default handler for its scheme (browser,
// mail client, telephony handler), or a named application.

#include <chrono>
#include <optional>
#include <string_view>

#include "base/result/result.h"

namespace qv::shell::platform {

// Runs the system's open tool for `url` (with `with`, when given, as the tool)
// and waits up to `wait` for it to exit (a worker's task, never the event
// loop's). The tool exits at once where it hands the URL to a running
// handler, and fails fast where it finds none; one still running after
// `wait` runs the handler in the foreground, so the URL has been handed over:
// success, and the tool is reaped when it ends. Fails when the tool cannot
// run or exits unsuccessfully; the text names the tool.
Result<void> open_with_system(std::string_view url, std::optional<std::string_view> with,
                              std::chrono::milliseconds wait);

}  // namespace qv::shell::platform
