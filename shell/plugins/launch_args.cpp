#include "shell/plugins/launch_args.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace qv::shell {
namespace {

std::mutex launch_args_mutex;
std::optional<std::vector<std::string>> given_launch_args;

// NUL-separated arguments as the kernel recorded them at exec.
std::vector<std::string> arguments_of_this_process() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> args;
    std::string::size_type start = 0;
    while (start < text.size()) {
        const auto end = text.find('\0', start);
        const auto stop = end == std::string::npos ? text.size() : end;
        args.emplace_back(text.substr(start, stop - start));
        start = stop + 1;
    }
    return args;
}

}  // namespace

void set_launch_args(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) args.emplace_back(argv[i]);
    const std::lock_guard lock(launch_args_mutex);
    given_launch_args = std::move(args);
}

std::vector<std::string> launch_args() {
    {
        const std::lock_guard lock(launch_args_mutex);
        if (given_launch_args) return *given_launch_args;
    }
    return arguments_of_this_process();
}

}  // namespace qv::shell
