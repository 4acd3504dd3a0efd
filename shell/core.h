#pragma once
// The toolkit-free heart of the shell: what every ShellHandle reaches. It
// holds the backend, the AppContext, the plugins in registration order, the
// page bridge (with the command router), the setup hook, the windows with
// their policies, the event listeners and the worker pool.
//
// The backend reports to the core by window label (see "Backend -> core"
// below); the core answers policy questions with the handlers of the
// window's WindowSpec, so a backend never calls a program closure directly.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result/result.h"
#include "base/url/url.h"
#include "shell/app_context.h"
#include "shell/backend.h"
#include "shell/embedded_assets.h"
#include "shell/page_bridge.h"
#include "shell/plugin.h"
#include "shell/shell.h"
#include "shell/stock_menu.h"
#include "shell/worker_pool.h"

namespace qv::shell {

class Core : public std::enable_shared_from_this<Core> {
public:
    Core(std::unique_ptr<Backend> backend, AppContext context, CommandRouter router, SetupHook setup);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    Backend& backend() { return *backend_; }
    const AppContext& context() const { return context_; }
    // The menu bar every window gets, made from the context's package.
    const MenuBar& menu_bar() const { return menu_bar_; }
    ShellHandle handle();

    // --- plugins -------------------------------------------------------------
    // Registers `plugin` and starts it (main thread); a refusal unregisters it
    // again and reads "failed to initialize plugin `{name}`: {error}".
    Result<void> start_plugin(std::unique_ptr<Plugin> plugin);
    Plugin* find_plugin(std::string_view name) const;
    // What every page of every web view gets at document start: the
    // GlobalApiScripts (when global_page_api is on), then the plugins' own
    // scripts in registration order.
    std::vector<std::string_view> page_scripts() const;

    // --- lifecycle -------------------------------------------------------------
    // The event loop has started: runs the setup hook, once, when no hold is
    // left. A hook error ends the process with "Failed to setup app: error
    // encountered during setup hook: {error}".
    void loop_started();
    // Holds the setup hook back until the answered function is called (once,
    // from any thread; later calls do nothing).
    std::function<void()> hold_setup();
    // The event loop has ended: every plugin's on_exit, in registration order.
    void loop_ended();
    // Lets go of everything that may hold a handle (windows and their
    // policies, listeners, plugins, router, hook) and stops the worker pool.
    // Idempotent; the handles that remain find no windows and no plugins.
    void shutdown();

    // --- windows -----------------------------------------------------------------
    // Main thread only. Fails when the label is taken or the backend fails.
    Result<std::shared_ptr<AppWindow>> build_window(WindowSpec spec);
    std::shared_ptr<AppWindow> get_window(std::string_view label);
    std::optional<WindowId> window_id(std::string_view label) const;
    // Runs `op` with the window's id on the event loop: at once on the main
    // thread (its result returned), otherwise queued in the order asked (the
    // result is dropped and success answered).
    Result<void> window_op(const std::string& label, std::function<Result<void>(Backend&, WindowId)> op);

    // --- events ---------------------------------------------------------------------
    ListenerId listen(std::string event, EventHandler handler);
    void unlisten(ListenerId id);
    // On the main thread the native listeners run to completion inside this
    // call; from another thread the emission is queued to the event loop.
    Result<void> emit(std::string_view event, std::string_view payload);

    // --- threads ------------------------------------------------------------------------
    void run_on_main(std::function<void()> task);
    void spawn(std::function<void()> task);
    bool on_main_thread() const { return backend_->on_main_thread(); }

    // --- Backend -> core --------------------------------------------------------------------
    // Where the backend hands over every page call.
    PageBridge& page_bridge() { return bridge_; }
    // Navigation of an absolute URL in the window: true loads it in place.
    // A window without a navigation policy allows it.
    bool decide_navigation(std::string_view window_label, const Url& url);
    // A request for a new window; without a policy it is denied.
    PopupDecision decide_new_window(std::string_view window_label, Url url, PopupFeatures features);
    // A download stage; false cancels. Without a handler it is cancelled.
    bool decide_download(std::string_view window_label, DownloadStage& stage);
    // A request under app_asset_scheme, by its URL path.
    Result<ServedAsset> serve_scheme_request(std::string_view url_path) const;
    // The backend has destroyed the window: its policies are let go of.
    void window_destroyed(std::string_view label);

private:
    struct WindowRecord {
        std::optional<WindowId> id;  // none while the backend builds it
        NavigationHandler on_navigation;
        NewWindowHandler on_new_window;
        DownloadHandler on_download;
    };
    struct Listener {
        ListenerId id = 0;
        std::string event;
        EventHandler handler;
    };

    void run_setup();
    void setup_hold_released();
    void emit_now(const std::string& event, const std::string& payload);
    template <typename Handler>
    Handler window_handler(std::string_view label, Handler WindowRecord::*member) const;

    std::unique_ptr<Backend> backend_;
    const AppContext context_;
    const MenuBar menu_bar_;
    WorkerPool workers_;
    PageBridge bridge_;

    mutable std::mutex mutex_;  // guards everything below
    std::vector<std::unique_ptr<Plugin>> plugins_;
    SetupHook setup_;
    int setup_holds_ = 0;
    bool loop_running_ = false;
    std::map<std::string, WindowRecord, std::less<>> windows_;
    std::vector<Listener> listeners_;
    ListenerId next_listener_ = 1;
    bool shut_down_ = false;
};

}  // namespace qv::shell
