#pragma once
// The deep links of start-up. The links the program was opened with are read
// before the health check; links that a second launch delivers while the
// check runs are held, in order, until setup subscribes the deep-link
// listener, which takes them first: the last one wins, whether the main
// window shows the service or the offline page.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "base/url/url.h"
#include "shell/shell.h"

namespace qv::program {

// Deliveries held at most; past it the oldest go (a later one wins anyway).
inline constexpr std::size_t max_held_deliveries = 16;

class StartUpLinks {
public:
    // Reads the first launch link that maps to a service page and starts
    // holding deliveries (main thread, before the health check).
    static std::shared_ptr<StartUpLinks> read(const shell::ShellHandle& handle);

    const std::optional<Url>& launch_target() const { return launch_target_; }

    // From now on every delivery reaches handle_deep_link_event, the held
    // ones first, in the order they came (main thread).
    void subscribe();

private:
    explicit StartUpLinks(shell::ShellHandle handle) : handle_(std::move(handle)) {}
    void delivered(std::string payload);

    shell::ShellHandle handle_;
    std::optional<Url> launch_target_;
    bool subscribed_ = false;
    std::deque<std::string> held_;  // payloads, oldest first
};

}  // namespace qv::program
