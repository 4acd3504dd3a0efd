#pragma once
// The deep links of start-up. The links the program was opened with are read
// before the health check; of the links that second launches deliver while
// the check runs, the last one that maps to a service page is kept until
// setup opens the main window, which opens on it: one page load, on the
// service and on the offline window alike, never a load of the offline page
// that a navigation then cuts short.

#include <memory>
#include <optional>
#include <string>

#include "base/url/url.h"
#include "shell/shell.h"

namespace qv::program {

class StartUpLinks {
public:
    // Reads the first launch link that maps to a service page and starts
    // holding deliveries (main thread, before the health check).
    static std::shared_ptr<StartUpLinks> read(const shell::ShellHandle& handle);

    const std::optional<Url>& launch_target() const { return launch_target_; }

    // Ends the holding: the target of the last link delivered meanwhile that
    // maps, if any, for the main window's first page; every later delivery
    // reaches handle_deep_link_event (main thread, right before the main
    // window is built).
    std::optional<Url> subscribe();

private:
    explicit StartUpLinks(shell::ShellHandle handle) : handle_(std::move(handle)) {}
    void delivered(std::string_view payload);

    shell::ShellHandle handle_;
    std::optional<Url> launch_target_;
    bool subscribed_ = false;
    std::optional<Url> held_target_;
};

}  // namespace qv::program
