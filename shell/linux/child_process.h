#pragma once
// Running a helper program of the system and waiting for it.

#include <string>
#include <vector>

#include "base/result/result.h"

namespace qv::shell::freedesktop {

// Runs `argv[0]`, looked up in PATH, with `argv` as its argument vector (no
// shell), its standard streams on /dev/null and no other descriptor of ours,
// and waits until it exits. Fails when it cannot be started, exits with
// another status than 0, or is ended by a signal; the text names the program.
Result<void> run_and_wait(const std::vector<std::string>& argv);

}  // namespace qv::shell::freedesktop
