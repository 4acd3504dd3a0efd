#include "src/commands.h"

#include <algorithm>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/unicode/unicode.h"
#include "shell/plugins/plugins.h"
#include "src/notifications.h"
#include "src/plugin_lookup.h"
#include "src/remote_reload.h"
#include "config/product.h"
#include "shell/platform/system_names.h"
#include "src/service_origin.h"
#include "src/app_windows.h"

namespace qv::program {
namespace {

void desktop_info(shell::CommandCall& call) {
    // nlohmann's object keeps its keys sorted: origin, platform, version.
    call.resolve(nlohmann::json{
        {"origin", remote_base_url(call.handle()).origin()},
        {"platform", shell::platform::page_platform_name()},
        {"version", product::version},
    });
}

void desktop_notify(shell::CommandCall& call) {
    auto title = shell::string_arg(call, "title");
    if (!title) return call.reject(title.error());
    auto body = shell::optional_string_arg(call, "body");
    if (!body) return call.reject(body.error());

    const std::string cut_title(unicode::cut_to_scalar_values(*title, max_title_chars));
    const std::string cut_body(unicode::cut_to_scalar_values(body->value_or(std::string()), max_body_chars));
    // The trimmed title is only tested; the notification keeps its spaces.
    if (unicode::trim_white_space(cut_title).empty()) return call.reject("empty_title");
    show_notification(call.handle(), cut_title, cut_body);
    call.resolve(nullptr);
}

std::optional<std::int64_t> badge_value(std::int64_t count) {
    if (count < 1) return std::nullopt;
    return std::min(count, max_badge_count);
}

void desktop_set_badge(shell::CommandCall& call) {
    auto count = shell::int64_arg(call, "count");
    if (!count) return call.reject(count.error());
    const std::shared_ptr<shell::AppWindow> window = main_window(call.handle());
    if (!window) return call.resolve(nullptr);
    // Answered once the badge has been set: the page's call waits for the
    // desktop, the event loop does not.
    window->set_badge_count(badge_value(*count), [answer = call](Result<void> applied) mutable {
        if (!applied) return answer.reject(applied.error());
        answer.resolve(nullptr);
    });
}

void desktop_open_external(shell::CommandCall& call) {
    auto text = shell::string_arg(call, "url");
    if (!text) return call.reject(text.error());
    auto url = Url::parse(*text);
    if (!url) return call.reject(url.error());
    if (!is_external_scheme(*url)) return call.reject("scheme_not_allowed");
    auto& opener = registered_plugin<shell::plugins::OpenerPlugin>(call.handle(), "opener");
    // Answered on the event loop once the open tool has handed the URL over.
    opener.open_url(url->href(), std::nullopt, [answer = call](Result<void> opened) mutable {
        if (!opened) return answer.reject(opened.error());
        answer.resolve(nullptr);
    });
}

void desktop_reload_remote(shell::CommandCall& call, const Services& services) {
    services.remote_reload->request(call, services.check_health);
}

// A handler that needs only the call, as the table calls it.
template <void (*handler)(shell::CommandCall&)>
void without_services(shell::CommandCall& call, const Services&) {
    handler(call);
}

constexpr PageCommand commands[] = {
    {"desktop_info", without_services<desktop_info>},
    {"desktop_notify", without_services<desktop_notify>},
    {"desktop_set_badge", without_services<desktop_set_badge>},
    {"desktop_open_external", without_services<desktop_open_external>},
    {"desktop_reload_remote", desktop_reload_remote},
};

}  // namespace

std::span<const PageCommand> page_commands() { return commands; }

bool route_command(shell::CommandCall& call, const Services& services) {
    // A name is all of its bytes: one with a NUL inside is no name of the table.
    const auto found = std::ranges::find(commands, std::string_view(call.command()), &PageCommand::name);
    if (found == std::ranges::end(commands)) return false;
    found->handler(call, services);
    return true;
}

bool handle_invoke(shell::CommandCall& call) {
    // One set for the whole run: desktop_reload_remote's check is shared by
    // every call made while it runs. Never destroyed: a check may still be
    // running on a worker when the process ends.
    static const Services& services = *new Services(real_services(call.handle().context().config.network));
    return route_command(call, services);
}

}  // namespace qv::program
