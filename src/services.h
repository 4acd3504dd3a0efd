#pragma once
// What the program asks of the network and of its own threads, behind one
// seam: the program runs with the real ones, the unit tests stand in for them.

#include <functional>
#include <memory>

#include "base/url/url.h"
#include "shell/shell.h"
#include "shell/updater/updater.h"
#include "src/remote_reload.h"

namespace qv::program {

struct Services {
    // The updater plugin that app_setup starts: make_updater_plugin
    std::function<std::unique_ptr<shell::updater::UpdaterPlugin>()> make_updater;
    // check_remote_health (blocking: called on workers only)
    std::function<bool(const Url& base)> check_health;
    // The one health check of desktop_reload_remote that may run at a time.
    std::shared_ptr<RemoteReload> remote_reload = std::make_shared<RemoteReload>();
    // The body of the update thread: run_update_loop
    std::function<void(shell::ShellHandle handle)> update_loop;
};

// The real ones, the health check trusting what `network` says.
Services real_services(const shell::NetworkSettings& network);

}  // namespace qv::program
