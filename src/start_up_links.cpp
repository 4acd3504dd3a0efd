#include "src/start_up_links.h"

#include <utility>
#include <vector>

#include "shell/plugins/plugins.h"
#include "src/deep_links.h"
#include "src/plugin_lookup.h"
#include "src/service_origin.h"

namespace qv::program {
namespace {

// The first launch link that maps to a service page, if any. A facility
// that reports an error counts as no links.
std::optional<Url> first_launch_target(const shell::ShellHandle& handle) {
    auto& deep_link = registered_plugin<shell::plugins::DeepLinkPlugin>(handle, "deep-link");
    auto current = deep_link.get_current();
    if (!current || !*current) return std::nullopt;
    const Url& base = remote_base_url(handle);
    for (const Url& link : **current) {
        if (std::optional<Url> target = deep_link_target(base, link)) return target;
    }
    return std::nullopt;
}

}  // namespace

std::shared_ptr<StartUpLinks> StartUpLinks::read(const shell::ShellHandle& handle) {
    std::shared_ptr<StartUpLinks> links(new StartUpLinks(handle));
    links->launch_target_ = first_launch_target(handle);
    // The listener for the rest of the run: it holds what comes before
    // subscribe() and hands on what comes after.
    links->handle_.listen(std::string(shell::plugins::deep_link_event),
                          [links](std::string_view payload) { links->delivered(payload); });
    return links;
}

void StartUpLinks::delivered(std::string_view payload) {
    if (subscribed_) return handle_deep_link_event(handle_, payload);
    // A delivery without a link that maps changes nothing, as it would not
    // move the window.
    if (std::optional<Url> target = last_deep_link_target(remote_base_url(handle_), payload)) {
        held_target_ = std::move(target);
    }
}

std::optional<Url> StartUpLinks::subscribe() {
    subscribed_ = true;
    return std::exchange(held_target_, std::nullopt);
}

}  // namespace qv::program
