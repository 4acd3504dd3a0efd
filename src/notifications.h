#pragma once
// The one way the program shows a native notification.

#include <string>

#include "shell/shell.h"

namespace qv::program {

// Hands the notification to the notification plugin and returns at once;
// a failed delivery leaves no trace. Callable from any thread.
void show_notification(const shell::ShellHandle& handle, const std::string& title, const std::string& body);

}  // namespace qv::program
