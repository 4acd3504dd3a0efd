#include "shell/page_bridge.h"

#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "shell/acl/check.h"
#include "shell/asset_serving.h"
#include "shell/plugin.h"

namespace qv::shell {

CommandKey split_command_key(std::string_view name) {
    constexpr std::string_view prefix = "plugin:";
    if (!name.starts_with(prefix)) return CommandKey{std::nullopt, name};
    std::string_view rest = name.substr(prefix.size());
    size_t bar = rest.find('|');
    if (bar == std::string_view::npos) return CommandKey{rest, std::string_view()};
    return CommandKey{rest.substr(0, bar), rest.substr(bar + 1)};
}

PageBridge::PageBridge(std::function<ShellHandle()> shell, CommandRouter router)
    : shell_(std::move(shell)), router_(std::move(router)) {}

CommandRouter PageBridge::take_router() {
    std::lock_guard lock(mutex_);
    return std::exchange(router_, nullptr);
}

// The reply reaches the backend once, and on the main thread, whichever
// thread (or copy of the call) answers.
//
// The reply holds the shell weakly: a page's reply never keeps it alive, and
// one answered after the shell has gone is delivered at once.
CommandCall::Reply PageBridge::reply_on_main(const ShellHandle& shell, CommandCall::Reply reply) {
    auto answered = std::make_shared<std::atomic<bool>>(false);
    auto shared = std::make_shared<CommandCall::Reply>(std::move(reply));
    std::weak_ptr<Core> weak = shell.core();
    auto deliver = [weak, answered, shared](std::function<void(const CommandCall::Reply&)> send) {
        if (answered->exchange(true)) return;
        auto core = weak.lock();
        if (!core) {
            send(*shared);
            return;
        }
        // At once on the main thread, queued to the event loop from any other.
        ShellHandle(std::move(core)).run_on_main([shared, send = std::move(send)] { send(*shared); });
    };
    return CommandCall::Reply{
        [deliver](nlohmann::json value) {
            deliver([value = std::move(value)](const CommandCall::Reply& r) {
                if (r.resolve) r.resolve(value);
            });
        },
        [deliver](std::string error) {
            deliver([error = std::move(error)](const CommandCall::Reply& r) {
                if (r.reject) r.reject(error);
            });
        },
    };
}

void PageBridge::invoke(PageCall page_call, CommandCall::Reply reply) {
    ShellHandle shell = shell_();
    reply = reply_on_main(shell, std::move(reply));

    // The calling page is what the engine says it is; a frame URL that does
    // not parse belongs to no grant.
    auto frame = Url::parse(page_call.frame_url);
    if (!frame) {
        reply.reject(acl::not_allowed_text(page_call.command));
        return;
    }
    acl::CallingPage page = acl::classify_page(*frame, app_asset_scheme);
    auto grants = acl::check_command(shell.context().grants, page_call.command, page_call.window_label,
                                     page_call.webview_label, page);
    if (!grants) {
        reply.reject(grants.error());
        return;
    }

    CommandCall call(page_call.command, std::move(page_call.args), page_call.payload,
                     std::move(page_call.window_label), std::move(page_call.webview_label), std::move(shell),
                     std::move(reply));
    try {
        CommandKey key = split_command_key(call.command());
        if (key.family) route_plugin_call(*key.family, call);
        else route_app_call(call);
    } catch (const std::exception& e) {
        call.reject(e.what());
    } catch (...) {
        call.reject("command " + call.command() + " failed");
    }
}

void PageBridge::route_plugin_call(std::string_view family, CommandCall& call) {
    std::string_view command = split_command_key(call.command()).command;
    Plugin* plugin = call.handle().find_plugin(family);
    if (!plugin) {
        call.reject(acl::plugin_not_found_text(family));
        return;
    }
    if (!plugin->invoke(command, call)) call.reject(acl::command_not_found_text(command));
}

void PageBridge::route_app_call(CommandCall& call) {
    CommandRouter router;
    {
        std::lock_guard lock(mutex_);
        router = router_;
    }
    if (!router || !router(call)) call.reject(acl::command_not_found_text(call.command()));
}

}  // namespace qv::shell
