/*
 * Builds the shell in a fixed order: the backend's init with the new core, then each registered
 * plugin's start, then the toolkit. Any failure shuts the core down and returns that step's error.
 * The App that results owns the core, shuts it down when it is destroyed or overwritten, and runs
 * the event loop, whose start leads the core to run the setup hook.
 */
#include <utility>

#include "shell/core.h"

namespace qv::shell {

Builder::Builder(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
    plugins_.push_back(std::move(plugin));
    return *this;
}

Builder& Builder::invoke_handler(CommandRouter router) {
    router_ = std::move(router);
    return *this;
}

Builder& Builder::setup(SetupHook hook) {
    setup_ = std::move(hook);
    return *this;
}

Result<App> Builder::build(AppContext context) {
    // build moves the backend into the core, so a second call on the same Builder finds it empty
    // and fails here.
    if (!backend_) return fail("the shell has already been built");
    auto core = std::make_shared<Core>(std::move(backend_), std::move(context), std::move(router_), std::move(setup_));
    if (auto ready = core->backend().init(*core); !ready) {
        core->shutdown();
        return std::move(ready).take_error();
    }
    // One by one in registration order; the first refusal fails the build and
    // no later plugin starts.
    for (auto& plugin : plugins_) {
        if (auto started = core->start_plugin(std::move(plugin)); !started) {
            // Plugins after the refused one were never started; clearing destroys them before the
            // core shuts down.
            plugins_.clear();
            core->shutdown();
            return std::move(started).take_error();
        }
    }
    plugins_.clear();
    if (auto toolkit = core->backend().start_toolkit(); !toolkit) {
        core->shutdown();
        return std::move(toolkit).take_error();
    }
    return App(std::move(core));
}

App::App(std::shared_ptr<Core> core) : core_(std::move(core)) {}

App::~App() {
    if (core_) core_->shutdown();
}

App::App(App&&) noexcept = default;

App& App::operator=(App&& other) noexcept {
    if (this != &other) {
        if (core_) core_->shutdown();
        core_ = std::move(other.core_);
    }
    return *this;
}

ShellHandle App::handle() const { return ShellHandle(core_); }

void App::prepare_first_window(const Url& origin) { core_->backend().prepare_first_window(origin); }

std::function<void()> App::hold_setup() { return core_->hold_setup(); }

void App::run() {
    std::weak_ptr<Core> weak = core_;
    // The start callback holds only a weak pointer, so a core that is already gone never gets
    // loop_started.
    core_->backend().run([weak] {
        if (auto core = weak.lock()) core->loop_started();
    });
    // Runs only after the backend's run has returned, so every plugin's on_exit follows the end of
    // the loop.
    core_->loop_ended();
}

}  // namespace qv::shell
