#pragma once
// A second launch of the program brings the running instance's main window
// to the front.

#include <string>
#include <vector>

#include "shell/shell.h"

namespace qv::program {

// Unminimises, shows and focuses the main window; the second launch's
// arguments and working directory are not used.
void on_second_instance(const shell::ShellHandle& handle, std::vector<std::string> args, std::string cwd);

}  // namespace qv::program
