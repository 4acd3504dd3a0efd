#pragma once
// Start-up failures end the process: a report on standard error, then abort.

#include <string_view>

namespace qv::app {

[[noreturn]] void fatal(std::string_view message);

}  // namespace qv::app
