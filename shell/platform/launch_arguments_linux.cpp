/*
 * Lists this process's arguments, program path first, by reading /proc/self/cmdline whole.
 */
#include "shell/platform/launch_arguments.h"

#include <fstream>
#include <iterator>

namespace qv::shell::platform {

// NUL-separated arguments as the kernel recorded them at exec.
std::vector<std::string> arguments_of_this_process() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    std::string::size_type start = 0;
    // A trailing NUL ends the last argument without adding an empty one: "a\0b\0" gives "a" and
    // "b", "a\0\0b" keeps the empty middle one, and an empty or unreadable file gives no
    // arguments.
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        const auto stop = end == std::string::npos ? text.size() : end;
        args.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return args;
}

}  // namespace qv::shell::platform
