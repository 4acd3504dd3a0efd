#pragma once
// The offline page's way back to the service (desktop_reload_remote): the
// health check runs on a worker, never on the event loop, and one at a time.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "base/url/url.h"
#include "shell/shell.h"

namespace qv::program {

class RemoteReload : public std::enable_shared_from_this<RemoteReload> {
public:
    using HealthCheck = std::function<bool(const Url& base)>;

    // Checks the service's health off the event loop and answers `call` on
    // it: false when the service is not healthy; true when it is, after the
    // main window was sent to the start page, unless the main window was sent
    // elsewhere while the check ran (that navigation wins); a join failure
    // rejects with the parser's message. A call made while a check runs gets
    // that check's answer; it starts no second one.
    void request(shell::CommandCall call, const HealthCheck& check);

private:
    void finish(const shell::ShellHandle& handle, const Url& base, bool healthy, std::uint64_t navigations_before);

    std::mutex mutex_;
    std::vector<shell::CommandCall> waiting_;  // answered when the running check ends; empty when none runs
};

}  // namespace qv::program
