#include "shell/platform/opener.h"

#include <string>
#include <vector>

#include "shell/platform/child_watch.h"
#include "shell/platform/process_launcher.h"

namespace qv::shell::platform {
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

}  // namespace

void open_with_system(std::string_view url, std::optional<std::string_view> with, std::chrono::milliseconds wait,
                      Opened opened) {
    auto command = open_command(url, with);
    if (!command) return opened(std::move(command).take_error());
    std::string program = command->front();
    start_watched_child(ChildLaunch{std::move(command).value()}, wait,
                        [program = std::move(program), opened = std::move(opened)](Result<ChildOutcome> outcome) {
                            if (!outcome) return opened(std::move(outcome).take_error());
                            if (outcome->state == ChildOutcome::State::running || outcome->succeeded()) {
                                return opened({});
                            }
                            opened(fail(describe_outcome(program, *outcome)));
                        });
}

}  // namespace qv::shell::platform
