// The opener: hands a URL to the system's handler for its scheme. The event
// loop has the system's open tool started and watches it; nothing waits for
// it. A few run at once; the hand-overs asked for meanwhile wait their turn.

#include <memory>

#include "shell/platform/opener.h"
#include "shell/plugins/limited_queue.h"
#include "shell/plugins/plugins.h"
#include "shell/scripts/page_scripts.h"

namespace qv::shell::plugins {
namespace {

class OpenerPluginImpl final : public OpenerPlugin {
public:
    Result<void> start(const ShellHandle& handle) override {
        handle_ = handle;
        return {};
    }

    // Takes over link clicks meant for a new window or tab.
    std::vector<std::string_view> page_scripts() const override { return {opener_page_script()}; }

    void open_url(std::string url, std::optional<std::string> with, OpenDone done) override {
        if (!handle_) {
            if (done) done(fail("the opener plugin has not started"));
            return;
        }
        handle_->run_on_main([opens = opens_, url = std::move(url), with = std::move(with),
                              done = std::move(done)]() mutable {
            const bool queued = opens->submit([url = std::move(url), with = std::move(with),
                                               done](const LimitedQueue::Finished& finished) {
                platform::open_with_system(url, with, open_tool_wait, [done, finished](Result<void> opened) {
                    finished();
                    if (done) done(std::move(opened));
                });
            });
            if (!queued && done) done(fail(too_many_opens));
        });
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
        open_url(std::move(url).value(), std::move(with).value(), [answer = call](Result<void> opened) mutable {
            if (opened) {
                answer.resolve(nullptr);
            } else {
                answer.reject(opened.error());
            }
        });
        return true;
    }

private:
    static constexpr const char* too_many_opens = "too many links are waiting for the system's open tool";

    std::optional<ShellHandle> handle_;
    // Event loop only; shared with the hand-overs on their way, which may
    // outlive the plugin.
    std::shared_ptr<LimitedQueue> opens_ = std::make_shared<LimitedQueue>(max_open_tools_at_once, max_opens_waiting);
};

}  // namespace

std::unique_ptr<OpenerPlugin> make_opener_plugin() { return std::make_unique<OpenerPluginImpl>(); }

}  // namespace qv::shell::plugins
