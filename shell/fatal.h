#pragma once
// Start-up failures end the process: the report goes to standard error, then
// the process aborts, whichever thread meets the failure.

#include <string_view>

namespace qv::shell {

[[noreturn]] void fatal(std::string_view message);

}  // namespace qv::shell
