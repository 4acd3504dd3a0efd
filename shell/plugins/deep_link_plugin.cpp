// Deep links on Linux: a link of the application's scheme reaches the program
// as a command-line argument (the desktop entry's "%u"): at launch those are
// the current links; a second launch hands its arguments to the running
// instance, which delivers the links among them.

#include <algorithm>
#include <string>
#include <mutex>

#include <nlohmann/json.hpp>

#include "shell/plugins/deep_link_settings.h"
#include "shell/plugins/launch_args.h"
#include "shell/plugins/plugins.h"

namespace qv::shell::plugins {
namespace {

class DeepLinkPluginImpl final : public DeepLinkPlugin {
public:
    Result<void> start(const ShellHandle& handle) override {
        auto schemes = deep_link_schemes(handle.context().config.plugins);
        if (!schemes) return std::move(schemes).take_error();
        handle_ = handle;
        schemes_ = std::move(*schemes);
        if (auto launch_links = links_in(launch_args()); !launch_links.empty()) {
            const std::lock_guard lock(mutex_);
            current_ = std::move(launch_links);
        }
        return {};
    }

    Result<std::optional<std::vector<Url>>> get_current() const override {
        const std::lock_guard lock(mutex_);
        return current_;
    }

    void deliver(std::vector<Url> urls) override {
        nlohmann::json payload = nlohmann::json::array();
        for (const auto& url : urls) payload.push_back(url.href());
        if (handle_) (void)handle_->emit(deep_link_event, payload.dump());
        const std::lock_guard lock(mutex_);
        current_ = std::move(urls);
    }

    std::vector<Url> links_in(const std::vector<std::string>& args) const override {
        std::vector<Url> links;
        // From the end, so that a launch of thousands stops after the cap's
        // worth; the first argument is the program's path.
        for (std::size_t i = args.size(); i > 1 && links.size() < max_links_per_launch; --i) {
            auto url = Url::parse(args[i - 1]);
            if (!url || std::ranges::find(schemes_, url->scheme()) == schemes_.end()) continue;
            links.push_back(std::move(*url));
        }
        std::ranges::reverse(links);
        return links;
    }

    bool invoke(std::string_view command, CommandCall& call) override {
        if (command != "get_current") return false;
        const auto current = get_current();
        if (!current) {
            call.reject(current.error());
        } else if (!current->has_value()) {
            call.resolve(nullptr);
        } else {
            nlohmann::json links = nlohmann::json::array();
            for (const auto& url : **current) links.push_back(url.href());
            call.resolve(std::move(links));
        }
        return true;
    }

private:
    std::optional<ShellHandle> handle_;
    std::vector<std::string> schemes_;
    mutable std::mutex mutex_;
    std::optional<std::vector<Url>> current_;
};

}  // namespace

std::unique_ptr<DeepLinkPlugin> make_deep_link_plugin() { return std::make_unique<DeepLinkPluginImpl>(); }

}  // namespace qv::shell::plugins
