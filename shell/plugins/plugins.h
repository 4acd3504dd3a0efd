#pragma once
// The desktop-integration plugins the program registers, in their order:
// single instance, deep link, opener, notification, process.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "base/url/url.h"
#include "shell/plugin.h"

namespace qv::shell::plugins {

// --- single instance -------------------------------------------------------
using SecondInstanceCallback =
    std::function<void(const ShellHandle& handle, std::vector<std::string> args, std::string cwd)>;
// Hands a second launch over to the running instance and ends it with status
// 0; otherwise listens for later launches and calls `callback` for each.
std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback);

// --- deep link -------------------------------------------------------------
inline constexpr std::string_view deep_link_event = "deep-link://new-url";
// Links taken from one launch's arguments at most: a second launch can hand
// over thousands, and each costs the loop a parse. The last ones are kept,
// since the last link wins; the ones before them are dropped.
inline constexpr std::size_t max_links_per_launch = 64;

class DeepLinkPlugin : public Plugin {
public:
    std::string_view name() const override { return "deep-link"; }
    // The URLs of the latest delivery; none before the first.
    virtual Result<std::optional<std::vector<Url>>> get_current() const = 0;
    // Emits deep_link_event with the compact JSON array of the URLs, then
    // replaces the current links (main thread).
    virtual void deliver(std::vector<Url> urls) = 0;
    // The URLs of its schemes among a launch's arguments, in their order, the
    // last max_links_per_launch of them.
    virtual std::vector<Url> links_in(const std::vector<std::string>& args) const { (void)args; return {}; }
};
std::unique_ptr<DeepLinkPlugin> make_deep_link_plugin();

// --- opener ------------------------------------------------------------------
// How long a hand-over waits for the system's open tool to exit before it
// counts as handed over (the tool then runs the handler in the foreground).
inline constexpr std::chrono::milliseconds open_tool_wait{1500};
// Open tools waited for at once, at most: each takes a place until it exits
// or open_tool_wait has passed. Hand-overs asked for meanwhile wait in order,
// up to max_opens_waiting; one past that fails at once.
inline constexpr std::size_t max_open_tools_at_once = 4;
inline constexpr std::size_t max_opens_waiting = 256;

class OpenerPlugin : public Plugin {
public:
    using OpenDone = std::function<void(Result<void> opened)>;

    std::string_view name() const override { return "opener"; }
    // Callable from any thread; returns at once. Starts the system's open tool
    // for `url` once fewer than max_open_tools_at_once are waited for; the
    // event loop watches it (no thread waits for it). `done`, when given,
    // gets the outcome on the event loop: success once the tool has exited
    // with status 0 or still runs after open_tool_wait, else the error naming
    // the tool, or the refusal when max_opens_waiting hand-overs wait
    // already.
    virtual void open_url(std::string url, std::optional<std::string> with, OpenDone done) = 0;
};
std::unique_ptr<OpenerPlugin> make_opener_plugin();

// --- notification --------------------------------------------------------------
struct Notification {
    std::string title;
    std::string body;
};

// Notifications sent to the service and not yet answered, at most; those
// shown meanwhile wait in order, up to max_notifications_waiting, and one
// shown past that is dropped (a service that has stopped answering).
inline constexpr std::size_t max_notifications_in_flight = 32;
inline constexpr std::size_t max_notifications_waiting = 256;

class NotificationPlugin : public Plugin {
public:
    std::string_view name() const override { return "notification"; }
    // Callable from any thread; returns at once. The delivery goes out from
    // the event loop without waiting for the service; a failed or dropped
    // delivery leaves no trace.
    virtual Result<void> show(Notification notification) = 0;
};
std::unique_ptr<NotificationPlugin> make_notification_plugin();

// --- process -------------------------------------------------------------------
std::unique_ptr<Plugin> make_process_plugin();

}  // namespace qv::shell::plugins
