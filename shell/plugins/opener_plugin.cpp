// The opener: hands a URL to the desktop's handler for its scheme (xdg-open)
// and waits until the launcher has exited.

#include "shell/platform/process_launcher.h"
#include "shell/plugins/plugins.h"
#include "shell/scripts/page_scripts.h"

namespace qv::shell::plugins {
namespace {

constexpr std::string_view open_tool = "xdg-open";

// NOTE: the handover form is "open -- URL"; xdg-open knows no "--" and treats
// it, like any argument that begins with "-", as an unknown option. So the URL
// goes alone, and a text that begins with "-" (never a serialised URL) is
// refused rather than read as an option.
Result<std::vector<std::string>> open_command(std::string_view url, std::optional<std::string_view> with) {
    const std::string program(with.value_or(open_tool));
    if (url.starts_with('-')) return fail(program + " cannot open a text that begins with \"-\"");
    return std::vector<std::string>{program, std::string(url)};
}

class OpenerPluginImpl final : public OpenerPlugin {
public:
    // Takes over link clicks meant for a new window or tab.
    std::vector<std::string_view> page_scripts() const override { return {opener_page_script()}; }

    Result<void> open_url(std::string_view url, std::optional<std::string_view> with) override {
        auto command = open_command(url, with);
        if (!command) return std::move(command).take_error();
        auto outcome = platform::run_child(platform::ChildLaunch{*command});
        if (!outcome) return std::move(outcome).take_error();
        if (!outcome->succeeded()) return fail(platform::describe_outcome(command->front(), *outcome));
        return {};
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
