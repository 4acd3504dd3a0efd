#pragma once
// Starting and ending the real processes the desktop tests need.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::testing {

struct ChildOptions {
    std::optional<std::filesystem::path> cwd;
    bool as_nobody = false;  // runs it under the "nobody" user id (needs root)
    bool capture_stdout = false;
};

inline ChildOptions in_folder(std::filesystem::path cwd) {
    ChildOptions options;
    options.cwd = std::move(cwd);
    return options;
}
inline ChildOptions as_nobody(ChildOptions options = {}) {
    options.as_nobody = true;
    return options;
}
inline ChildOptions capturing_stdout(ChildOptions options = {}) {
    options.capture_stdout = true;
    return options;
}

class Child {
public:
    Child(std::vector<std::string> argv, ChildOptions options = {});
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status once it has exited within `timeout`; none while it runs
    // (or when a signal ended it).
    std::optional<int> wait_exit(std::chrono::milliseconds timeout);
    bool running();
    void terminate();  // SIGTERM, then waits for it
    // One line of its standard output (capture_stdout).
    std::string read_line();

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

inline constexpr uid_t nobody_uid = 65534;
bool running_as_root();

// A copy of `program` in `folder` (made if needed), where the "nobody" user
// may run it.
std::filesystem::path program_for_everyone(const std::filesystem::path& program, const std::filesystem::path& folder);

}  // namespace qv::testing
