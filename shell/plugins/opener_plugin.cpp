// The opener: hands a URL to the system's handler for its scheme and waits
// until the system's open tool has exited.

#include "shell/platform/opener.h"
#include "shell/plugins/plugins.h"
#include "shell/scripts/page_scripts.h"

namespace qv::shell::plugins {
namespace {

class OpenerPluginImpl final : public OpenerPlugin {
public:
    // Takes over link clicks meant for a new window or tab.
    std::vector<std::string_view> page_scripts() const override { return {opener_page_script()}; }

    Result<void> open_url(std::string_view url, std::optional<std::string_view> with) override {
        return platform::open_with_system(url, with);
    }

    bool invoke(std::string_view command, CommandCall& call) override {
        if (command != "open_url") return false;
        auto url = string_arg(call, "url");
        if (!url) {
            call.reject(url.error());
            return true;
        }
        auto with = optional_string_arg(call, "with");
        if (!with) {
            call.reject(with.error());
            return true;
        }
        const auto opened = open_url(*url, *with ? std::optional<std::string_view>(**with) : std::nullopt);
        if (opened) {
            call.resolve(nullptr);
        } else {
            call.reject(opened.error());
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<OpenerPlugin> make_opener_plugin() { return std::make_unique<OpenerPluginImpl>(); }

}  // namespace qv::shell::plugins
