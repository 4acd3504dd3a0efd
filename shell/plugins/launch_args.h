#pragma once
// The process's command-line arguments, program path first. The entry hands
// them over once; plugins read them (deep links present at launch, the
// single-instance handover).

#include <string>
#include <vector>

namespace qv::shell {

// Called once by the entry, before the shell is built.
void set_launch_args(int argc, const char* const* argv);
// The arguments given to set_launch_args; when it was never called, the
// arguments the system started the process with.
std::vector<std::string> launch_args();

}  // namespace qv::shell
