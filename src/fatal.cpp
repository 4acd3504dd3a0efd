/*
 * Reports the message on standard error, flushed before the abort, then aborts.
 */
#include "src/fatal.h"

#include <cstdio>
#include <cstdlib>

namespace qv::app {

void fatal(std::string_view message) {
    std::fprintf(stderr, "quorvanta: %.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace qv::app
