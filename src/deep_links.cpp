#include "src/deep_links.h"

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "src/service_origin.h"
#include "src/app_windows.h"

namespace qv::program {
namespace {

// The whole payload, or none when any part of it is not as expected.
std::optional<std::vector<Url>> read_deep_link_payload(std::string_view payload) {
    const nlohmann::json value = nlohmann::json::parse(payload, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_array()) return std::nullopt;
    std::vector<Url> urls;
    urls.reserve(value.size());
    for (const nlohmann::json& element : value) {
        if (!element.is_string()) return std::nullopt;
        auto url = Url::parse(element.get_ref<const std::string&>());
        if (!url) return std::nullopt;
        urls.push_back(std::move(url).value());
    }
    return urls;
}

}  // namespace

std::optional<Url> last_deep_link_target(const Url& base, std::string_view payload) {
    const std::optional<std::vector<Url>> urls = read_deep_link_payload(payload);
    if (!urls) return std::nullopt;
    for (auto url = urls->rbegin(); url != urls->rend(); ++url) {
        if (std::optional<Url> target = deep_link_target(base, *url)) return target;
    }
    return std::nullopt;
}

void handle_deep_link_event(const shell::ShellHandle& handle, std::string_view payload) {
    // Navigating once per link ends where navigating to the last one does,
    // but a hand-over of thousands of links would hold the loop for each.
    if (std::optional<Url> target = last_deep_link_target(remote_base_url(handle), payload)) {
        navigate_main_window(handle, std::move(*target));
    }
}

}  // namespace qv::program
