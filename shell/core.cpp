/*
 * One mutex guards the plugin list, setup state, window records and listeners, and every program
 * callback (plugin start, setup hook, policies, listeners, window operations) runs outside that
 * lock, on copies taken under it. Work from other threads reaches the event loop through the
 * backend's dispatch queue and carries a weak pointer, so a task queued for a core that has since
 * been destroyed does nothing. The setup hook runs once, after the loop has started and every hold
 * has been released. shutdown empties the shared state under the lock and destroys it afterwards,
 * destroying the plugins in reverse registration order.
 */
#include "shell/core.h"

#include <algorithm>
#include <utility>

#include "shell/asset_serving.h"
#include "shell/fatal.h"

namespace qv::shell {

Core::Core(std::unique_ptr<Backend> backend, AppContext context, CommandRouter router, SetupHook setup)
    : backend_(std::move(backend)),
      context_(std::move(context)),
      menu_bar_(stock_menu_bar(context_.package)),
      bridge_([this] { return handle(); }, std::move(router)),
      setup_(std::move(setup)) {}

Core::~Core() { shutdown(); }

ShellHandle Core::handle() { return ShellHandle(shared_from_this()); }

// --- plugins ---------------------------------------------------------------------

Result<void> Core::start_plugin(std::unique_ptr<Plugin> plugin) {
    Plugin* started = plugin.get();
    {
        std::lock_guard lock(mutex_);
        // A plugin offered after shutdown is not registered; its unique_ptr destroys it when this
        // function returns.
        if (shut_down_) return fail("failed to initialize plugin `" + std::string(started->name()) + "`: the shell has shut down");
        plugins_.push_back(std::move(plugin));
    }
    // Started outside the lock: a plugin may look up others, or itself.
    Result<void> outcome = [&]() -> Result<void> {
        try {
            // Exceptions from start are turned into an ordinary refusal, so they never escape into
            // the build.
            return started->start(handle());
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }();
    if (outcome) return {};

    // Keeps the refused plugin alive until the message below has read its name, and destroys it
    // only after the lock has been released.
    std::unique_ptr<Plugin> refused;
    {
        std::lock_guard lock(mutex_);
        auto it = std::find_if(plugins_.begin(), plugins_.end(), [&](const auto& p) { return p.get() == started; });
        if (it != plugins_.end()) {
            refused = std::move(*it);
            plugins_.erase(it);
        }
    }
    return fail("failed to initialize plugin `" + std::string(started->name()) + "`: " + outcome.error());
}

Plugin* Core::find_plugin(std::string_view name) const {
    std::lock_guard lock(mutex_);
    for (const auto& plugin : plugins_)
        if (plugin->name() == name) return plugin.get();
    return nullptr;
}

std::vector<std::string_view> Core::page_scripts() const {
    std::vector<std::string_view> scripts;
    // The global scripts come first and are copied without the lock, since the context never
    // changes after construction.
    if (context_.config.global_page_api) scripts = context_.global_api_scripts.scripts;
    std::lock_guard lock(mutex_);
    for (const auto& plugin : plugins_)
        for (std::string_view script : plugin->page_scripts()) scripts.push_back(script);
    return scripts;
}

// --- lifecycle -------------------------------------------------------------------

void Core::loop_started() {
    bool ready = false;
    {
        std::lock_guard lock(mutex_);
        loop_running_ = true;
        // A hold taken before the loop starts defers the hook; the last release then runs it
        // through setup_hold_released.
        ready = setup_holds_ == 0;
    }
    if (ready) run_setup();
}

std::function<void()> Core::hold_setup() {
    {
        std::lock_guard lock(mutex_);
        ++setup_holds_;
    }
    // A flag for each hold makes its function release only once, however many times or from
    // whichever threads it is called.
    auto released = std::make_shared<std::atomic<bool>>(false);
    std::weak_ptr<Core> weak = weak_from_this();
    return [weak, released] {
        if (released->exchange(true)) return;
        if (auto core = weak.lock()) {
            // Through the loop's queue even on the main thread: the hook never
            // runs inside whatever called this.
            core->backend_->dispatch([weak] {
                if (auto held = weak.lock()) held->setup_hold_released();
            });
        }
    };
}

void Core::setup_hold_released() {
    bool ready = false;
    {
        std::lock_guard lock(mutex_);
        // Either path can be the one that runs the hook. With one hold released before the loop
        // starts, the count goes from 1 to 0 while loop_running_ is still false, so nothing runs
        // here; loop_started later sees 0 and runs the hook.
        ready = --setup_holds_ == 0 && loop_running_;
    }
    if (ready) run_setup();
}

void Core::run_setup() {
    SetupHook hook;
    {
        std::lock_guard lock(mutex_);
        // Clearing setup_ under the lock guarantees that loop_started and a release racing on the
        // hook run it only once between them.
        hook = std::exchange(setup_, nullptr);  // at most once
    }
    if (!hook) return;
    Result<void> outcome = [&]() -> Result<void> {
        try {
            return hook(handle());
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }();
    // A failed setup hook ends the process; it is never reported back to a caller.
    if (!outcome) fatal("Failed to setup app: error encountered during setup hook: " + outcome.error());
}

void Core::loop_ended() {
    std::vector<Plugin*> plugins;
    {
        std::lock_guard lock(mutex_);
        for (const auto& plugin : plugins_) plugins.push_back(plugin.get());
    }
    // on_exit runs on copied pointers without the lock, so a plugin may call back into the core,
    // which would otherwise deadlock on the mutex.
    for (Plugin* plugin : plugins) {
        try {
            plugin->on_exit();
        } catch (...) {
            // The loop has ended; nothing is left to report to.
        }
    }
}

void Core::shutdown() {
    // Workers are stopped first, so no task of theirs is still running while the plugins and
    // handlers it may use are destroyed.
    workers_.stop();
    // Moved out under the lock, destroyed outside it: their closures may hold
    // handles, and a plugin may join threads of its own.
    std::vector<std::unique_ptr<Plugin>> plugins;
    std::map<std::string, WindowRecord, std::less<>> windows;
    std::vector<Listener> listeners;
    // The router is taken out of the bridge so that it too is destroyed here, outside the lock,
    // along with the rest.
    CommandRouter router = bridge_.take_router();
    SetupHook setup;
    {
        std::lock_guard lock(mutex_);
        shut_down_ = true;
        plugins.swap(plugins_);
        windows.swap(windows_);
        listeners.swap(listeners_);
        setup.swap(setup_);
    }
    // Later plugins may stand on earlier ones: let go in reverse order.
    while (!plugins.empty()) plugins.pop_back();
}

// --- windows -----------------------------------------------------------------------

Result<std::shared_ptr<AppWindow>> Core::build_window(WindowSpec spec) {
    // Enforces the backend's rule that windows are built on the main thread.
    if (!on_main_thread()) return fail("window `" + spec.label + "` can only be built on the main thread");
    {
        std::lock_guard lock(mutex_);
        if (shut_down_) return fail("the shell has shut down");
        if (windows_.contains(spec.label)) return fail("a window with label `" + spec.label + "` already exists");
        // Recorded before the backend builds it, so that the first policy
        // question of the new web view already finds its handlers.
        windows_.emplace(spec.label, WindowRecord{std::nullopt, spec.on_navigation, spec.on_new_window, spec.on_download});
    }
    Result<WindowId> id = [&]() -> Result<WindowId> {
        try {
            return backend_->create_window(spec);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    }();
    // The lock is held to the end: while the backend was building, the window may already have
    // been reported destroyed, which removes its record.
    std::lock_guard lock(mutex_);
    auto it = windows_.find(spec.label);
    if (!id) {
        // On failure the pending record is removed so that the label can be used again; a record
        // that already carries an id is left in place.
        if (it != windows_.end() && !it->second.id) windows_.erase(it);
        return std::move(id).take_error();
    }
    if (it == windows_.end()) return fail("window `" + spec.label + "` was destroyed while it was built");
    it->second.id = *id;
    return std::make_shared<AppWindow>(shared_from_this(), spec.label);
}

std::shared_ptr<AppWindow> Core::get_window(std::string_view label) {
    // A window whose record has no id yet, because it is still being built, counts as absent.
    if (!window_id(label)) return nullptr;
    return std::make_shared<AppWindow>(shared_from_this(), std::string(label));
}

std::optional<WindowId> Core::window_id(std::string_view label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second.id;
}

Result<void> Core::window_op(const std::string& label, std::function<Result<void>(Backend&, WindowId)> op) {
    auto run = [this, label, op = std::move(op)]() -> Result<void> {
        auto id = window_id(label);
        if (!id) return fail("window `" + label + "` not found");
        try {
            return op(*backend_, *id);
        } catch (const std::exception& e) {
            return fail(e.what());
        }
    };
    if (on_main_thread()) return run();
    // The queued task looks up the label only when it runs, so a window destroyed in the meantime
    // is skipped and its error is dropped.
    std::weak_ptr<Core> weak = weak_from_this();
    backend_->dispatch([weak, run = std::move(run)] {
        if (auto core = weak.lock()) (void)run();
    });
    return {};
}

void Core::window_destroyed(std::string_view label) {
    // Declared before the lock guard, so the record, with its policy closures, is destroyed after
    // the mutex has been released.
    std::optional<WindowRecord> record;  // let go of outside the lock
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    record = std::move(it->second);
    windows_.erase(it);
}

// --- policy questions ------------------------------------------------------------------
// Asked by the backend; nothing thrown by a policy crosses back into it.

template <typename Handler>
Handler Core::window_handler(std::string_view label, Handler WindowRecord::*member) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return nullptr;
    return it->second.*member;
}

bool Core::decide_navigation(std::string_view window_label, const Url& url) {
    auto policy = window_handler(window_label, &WindowRecord::on_navigation);
    // No record or no policy means the navigation is allowed.
    if (!policy) return true;
    try {
        return policy(url);
    } catch (...) {
        return false;  // a policy that fails allows nothing
    }
}

PopupDecision Core::decide_new_window(std::string_view window_label, Url url, PopupFeatures features) {
    auto policy = window_handler(window_label, &WindowRecord::on_new_window);
    if (!policy) return PopupDecision::deny();
    try {
        return policy(std::move(url), std::move(features));
    } catch (...) {
        return PopupDecision::deny();
    }
}

bool Core::decide_download(std::string_view window_label, DownloadStage& stage) {
    auto handler = window_handler(window_label, &WindowRecord::on_download);
    if (!handler) return false;
    try {
        return handler(stage);
    } catch (...) {
        return false;
    }
}

namespace {

// A context made without assets serves nothing, by the same path rules.
class NoAssets final : public EmbeddedAssets {
public:
    void setup() const override {}
    std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return std::nullopt; }
    std::vector<std::pair<std::string_view, std::span<const std::uint8_t>>> iterate() const override { return {}; }
    std::vector<CspHash> csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace

Result<ServedAsset> Core::serve_scheme_request(std::string_view url_path) const {
    // Built once and used whenever the context holds no assets, so every request goes through the
    // same path rules and ends in "asset not found: " followed by the normalised path.
    static const NoAssets no_assets;
    return serve_asset(context_.assets ? *context_.assets : no_assets, url_path);
}

// --- events --------------------------------------------------------------------------

ListenerId Core::listen(std::string event, EventHandler handler) {
    std::lock_guard lock(mutex_);
    // Ids keep increasing even after shutdown, when the listener is no longer stored; unlisten
    // with such an id finds nothing.
    ListenerId id = next_listener_++;
    if (!shut_down_) listeners_.push_back(Listener{id, std::move(event), std::move(handler)});
    return id;
}

void Core::unlisten(ListenerId id) {
    // Declared before the guard for the same reason as in window_destroyed: the handler is
    // destroyed after the unlock.
    std::optional<Listener> removed;
    std::lock_guard lock(mutex_);
    auto it = std::find_if(listeners_.begin(), listeners_.end(), [&](const Listener& l) { return l.id == id; });
    if (it == listeners_.end()) return;
    removed = std::move(*it);
    listeners_.erase(it);
}

Result<void> Core::emit(std::string_view event, std::string_view payload) {
    // On the main thread the listeners run before emit returns; from other threads the payload is
    // copied into the queued task.
    if (on_main_thread()) {
        emit_now(std::string(event), std::string(payload));
        return {};
    }
    std::weak_ptr<Core> weak = weak_from_this();
    backend_->dispatch([weak, event = std::string(event), payload = std::string(payload)] {
        if (auto core = weak.lock()) core->emit_now(event, payload);
    });
    return {};
}

void Core::emit_now(const std::string& event, const std::string& payload) {
    // The listeners of this moment; one may add or remove listeners.
    std::vector<EventHandler> handlers;
    {
        std::lock_guard lock(mutex_);
        for (const auto& listener : listeners_)
            if (listener.event == event) handlers.push_back(listener.handler);
    }
    for (const auto& handler : handlers) {
        try {
            handler(payload);
        } catch (...) {
            // One listener's failure does not keep the event from the others.
        }
    }
}

// --- threads -------------------------------------------------------------------------

void Core::run_on_main(std::function<void()> task) {
    // A task asked for on the main thread runs inside this call, ahead of anything already queued.
    if (on_main_thread()) {
        task();
        return;
    }
    backend_->dispatch(std::move(task));
}

void Core::spawn(std::function<void()> task) { (void)workers_.spawn(std::move(task)); }

}  // namespace qv::shell
