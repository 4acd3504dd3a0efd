#pragma once
// Runs a system tool and waits for it.

#include <memory>
#include <string>
#include <vector>

#include "base/result/result.h"

namespace qv::shell::updater {

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Runs argv[0] (looked up in PATH) with the given arguments, no shell,
    // output discarded; answers its exit status, or an error when it could not
    // be started or did not exit normally.
    virtual Result<int> run(const std::vector<std::string>& argv) = 0;
};

std::unique_ptr<ProcessRunner> make_system_process_runner();

}  // namespace qv::shell::updater
