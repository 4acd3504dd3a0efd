#pragma once
// Handing a URL to the system: the default handler for its scheme (browser,
// mail client, telephony handler), or a named application.

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "base/result/result.h"

namespace qv::shell::platform {

using Opened = std::function<void(Result<void> opened)>;

// Starts the system's open tool for `url` (with `with`, when given, as the
// tool) off the calling thread and watches it from the calling thread's main
// context (the event loop's, in the program) for up to `wait`; `opened` gets
// the outcome there, no thread waiting meanwhile. The tool exits at once where it hands the URL
// to a running handler, and fails fast where it finds none; one still running
// after `wait` runs the handler in the foreground, so the URL has been handed
// over: success, and the tool is reaped when it ends. Fails when the tool
// cannot run or exits unsuccessfully; the text names the tool.
void open_with_system(std::string_view url, std::optional<std::string_view> with, std::chrono::milliseconds wait,
                      Opened opened);

}  // namespace qv::shell::platform
