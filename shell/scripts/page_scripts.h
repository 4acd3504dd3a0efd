#pragma once
// The page scripts of the shell and its plugins (shell/scripts/*.js), embedded
// at build time as plain ASCII text.
//
// They reach the native side through one transport function that the shell
// defines before any page script runs:
//   window.__QV_IPC__(command, args) -> Promise (resolved with the command's
//   JSON result, rejected with its error text)
// The core script keeps it in its closure and removes the global, so a page
// calls only through shell_api_global.core.invoke. The shell adds the global
// API scripts before the plugins' own scripts.

#include <string_view>

#include "shell/app_context.h"

namespace qv::shell {

// core, deep-link, notification, opener, process, updater.
GlobalApiScripts global_api_scripts();

// The opener plugin's link-click script and the notification plugin's
// window.Notification replacement: start-of-document scripts of their own.
std::string_view opener_page_script();
std::string_view notification_page_script();

}  // namespace qv::shell
