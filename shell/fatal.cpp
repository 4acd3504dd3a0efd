#include "shell/fatal.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qv::shell {

void fatal(std::string_view message) {
    // One write, so that reports of two threads never interleave.
    std::string line(message);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    std::abort();
}

}  // namespace qv::shell
