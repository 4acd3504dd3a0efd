#pragma once
// What the program asks of the network and of its own threads, behind one
// seam: the program runs with the real ones, the unit tests stand in for them.

#include <functional>

#include "base/url.h"
#include "shell/shell.h"

namespace qv::app {

struct Services {
    // check_remote_health
    std::function<bool(const Url& base)> check_health;
    // The body of the update thread: run_update_loop
    std::function<void(shell::ShellHandle handle)> update_loop;
};

Services real_services();

}  // namespace qv::app
