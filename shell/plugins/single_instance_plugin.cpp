// One running instance per user: a launch first tries to hand its working
// directory and arguments to a running instance, and ends when that works;
// otherwise it listens for the launches that come after it.

#include <cstdio>
#include <cstdlib>

#include "shell/plugins/launch_args.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/single_instance_message.h"
#include "shell/plugins/single_instance_socket.h"

namespace qv::shell::plugins {
namespace {

using single_instance::Handover;
using single_instance::LaunchRole;

class SingleInstancePlugin final : public Plugin {
public:
    explicit SingleInstancePlugin(SecondInstanceCallback callback) : callback_(std::move(callback)) {}

    std::string_view name() const override { return "single-instance"; }

    Result<void> start(const ShellHandle& handle) override {
        const std::string path = single_instance::socket_path(handle.context().config.bundle_identifier);
        const std::string message =
            single_instance::handover_message(single_instance::current_dir_text(), launch_args());
        switch (single_instance::hand_over(path, message)) {
            case LaunchRole::handed_over:
                end_second_launch();
                break;
            case LaunchRole::running_instance:
                listen(handle, path);
                break;
            case LaunchRole::independent:
                break;
        }
        return {};
    }

    void on_exit() override { listener_.reset(); }

private:
    // The running instance has everything; this launch opens nothing. _Exit,
    // not exit: the shell's threads may already run, and nothing of this
    // launch needs tearing down.
    [[noreturn]] static void end_second_launch() {
        std::fflush(nullptr);
        std::_Exit(0);
    }

    // A listener that cannot bind leaves this instance without handovers.
    void listen(const ShellHandle& handle, const std::string& path) {
        auto listener = single_instance::Listener::bind(path);
        if (!listener) return;
        listener_ = std::move(*listener);
        listener_->start([handle, callback = callback_](Handover handover) {
            callback(handle, handover.args, handover.cwd);
            deliver_deep_links(handle, handover.args);
        });
    }

    // Links of the deep-link schemes among the handed-over arguments reach
    // the running instance as a deep-link delivery.
    static void deliver_deep_links(const ShellHandle& handle, const std::vector<std::string>& args) {
        const auto* deep_link = handle.plugin<DeepLinkPlugin>("deep-link");
        if (deep_link == nullptr) return;
        auto links = deep_link->links_in(args);
        if (links.empty()) return;
        handle.run_on_main([handle, links = std::move(links)]() mutable {
            if (auto* plugin = handle.plugin<DeepLinkPlugin>("deep-link")) plugin->deliver(std::move(links));
        });
    }

    SecondInstanceCallback callback_;
    std::unique_ptr<single_instance::Listener> listener_;
};

}  // namespace

std::unique_ptr<Plugin> make_single_instance_plugin(SecondInstanceCallback callback) {
    return std::make_unique<SingleInstancePlugin>(std::move(callback));
}

}  // namespace qv::shell::plugins
