/*
 * Sends a title and body to the notification plugin, ending the process if none is registered; the
 * result of show is discarded.
 */
#include "src/notifications.h"

#include "shell/plugins/plugins.h"
#include "src/plugin_lookup.h"

namespace qv::program {

void show_notification(const shell::ShellHandle& handle, const std::string& title, const std::string& body) {
    auto& plugin = registered_plugin<shell::plugins::NotificationPlugin>(handle, "notification");
    (void)plugin.show(shell::plugins::Notification{title, body});
}

}  // namespace qv::program
