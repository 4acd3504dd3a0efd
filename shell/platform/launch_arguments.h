#pragma once
// The arguments the system started this process with, program path first.
// One implementation per platform (launch_arguments_<system>.cpp).

#include <string>
#include <vector>

namespace qv::shell::platform {

std::vector<std::string> arguments_of_this_process();

}  // namespace qv::shell::platform
