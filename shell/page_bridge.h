#pragma once
// The page bridge: where every call of a page reaches the shell. It checks the
// command against the grant table, then hands the call to the plugin of its
// family or to the program's command router, and sees that the page gets one
// answer, on the main thread. Nothing thrown by a handler crosses back into
// the backend.
//
// A command key names either an application command ("desktop_info") or a
// command of a plugin family ("plugin:{family}|{command}").

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/shell.h"

namespace qv::shell {

// One page call as the backend hands it over.
struct PageCall {
    std::string window_label;
    std::string webview_label;
    std::string frame_url;  // the calling frame's URL as the engine reports it
    std::string command;
    nlohmann::json args;  // the arguments object, or binary bytes for PayloadKind::bytes
    PayloadKind payload = PayloadKind::json;
};

struct CommandKey {
    std::optional<std::string_view> family;  // set for "plugin:" keys
    std::string_view command;                // the part after "|", or the whole name
};

CommandKey split_command_key(std::string_view name);

class PageBridge {
public:
    // `shell` gives a handle to the shell that holds the bridge, whose grant
    // table, plugins and event loop serve each call; `router` answers the
    // application's commands.
    PageBridge(std::function<ShellHandle()> shell, CommandRouter router);
    PageBridge(const PageBridge&) = delete;
    PageBridge& operator=(const PageBridge&) = delete;

    // A page call: the command check against the grant table, then the plugin
    // or the command router. `reply` is called once, on the main thread.
    void invoke(PageCall call, CommandCall::Reply reply);

    // Hands over the command router, whose closure may hold handles; later
    // application calls find no router and are answered as not found.
    CommandRouter take_router();

private:
    CommandCall::Reply reply_on_main(const ShellHandle& shell, CommandCall::Reply reply);
    void route_plugin_call(std::string_view family, CommandCall& call);
    void route_app_call(CommandCall& call);

    std::function<ShellHandle()> shell_;
    std::mutex mutex_;  // guards router_
    CommandRouter router_;
};

}  // namespace qv::shell
