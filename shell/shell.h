#pragma once
// The window shell as the program sees it: a builder with plugins, a command
// router and a setup hook; a cloneable handle to the running application;
// windows with web views, addressed by label. The program never sees the
// toolkit behind it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result/result.h"
#include "base/url/url.h"
#include "shell/app_context.h"

namespace qv::shell {

class Core;      // the shell's shared state, behind every handle
class Backend;   // the toolkit backend (GTK, or the in-memory fake)
class Plugin;
class ShellHandle;

struct LogicalSize {
    double width = 0;
    double height = 0;
};

struct LogicalPosition {
    double x = 0;
    double y = 0;
};

// What a web view hands over with a request for a new window. The engine's
// references (opener view, related configuration) are owned here and released
// exactly once, by whoever ends up holding the object.
struct PopupFeatures {
    std::optional<LogicalSize> size;          // only when both numbers were given
    std::optional<LogicalPosition> position;  // only when both numbers were given
    std::shared_ptr<void> opener_webview;          // backend object, released on drop
    std::shared_ptr<void> webview_configuration;   // backend object, released on drop
};

class AppWindow;

struct PopupDecision {
    enum class Kind : std::uint8_t { create, deny };
    Kind kind = Kind::deny;
    std::shared_ptr<AppWindow> window;  // set for create

    static PopupDecision deny() { return {}; }
    static PopupDecision create(std::shared_ptr<AppWindow> w) { return {Kind::create, std::move(w)}; }
};

struct DownloadRequested {
    Url url;
    std::filesystem::path destination;  // proposed by the web view; the handler replaces it
    // The longest file name, in bytes, that the backend can write there: the
    // file system's 255, less what the engine adds to it while writing.
    std::size_t max_name_bytes = 255;
};

struct DownloadFinished {
    Url url;
    std::optional<std::filesystem::path> path;
    bool success = false;
};

using DownloadStage = std::variant<DownloadRequested, DownloadFinished>;

using NavigationHandler = std::function<bool(const Url&)>;
using NewWindowHandler = std::function<PopupDecision(Url, PopupFeatures)>;
using DownloadHandler = std::function<bool(DownloadStage&)>;

// Where a window's page comes from.
struct ExternalPage {
    Url url;
};
struct EmbeddedPage {
    std::string path;  // e.g. "index.html", served from the AssetTable
};
using PageSource = std::variant<ExternalPage, EmbeddedPage>;

// Everything a window is built from.
struct WindowSpec {
    std::string label;
    PageSource page = EmbeddedPage{};  // every builder sets it; the default keeps WindowSpec default-constructible
    std::string title;
    std::optional<LogicalSize> inner_size;
    std::optional<LogicalSize> min_inner_size;
    std::optional<LogicalPosition> position;
    bool centered = false;
    std::vector<std::string> main_frame_init_scripts;
    DownloadHandler on_download;
    NewWindowHandler on_new_window;
    NavigationHandler on_navigation;
    std::shared_ptr<void> webview_configuration;  // a popup's related view, from PopupFeatures
};

// A top-level window with its web view. Operations may be asked from any
// thread; the event loop carries them out in the order asked.
class AppWindow {
public:
    AppWindow(std::shared_ptr<Core> core, std::string label);
    const std::string& label() const { return label_; }

    Result<void> navigate(const Url& url);
    Result<void> unminimize();
    Result<void> show();
    Result<void> set_focus();
    // The application's badge (one for the whole application); none removes
    // it. Returns at once; `done` gets the outcome on the event loop once it
    // is known (the badge may first need a connection to the desktop).
    void set_badge_count(std::optional<std::int64_t> count, std::function<void(Result<void>)> done);

private:
    std::shared_ptr<Core> core_;
    std::string label_;
};

class WindowBuilder {
public:
    WindowBuilder(const ShellHandle& handle, std::string label, PageSource page);
    WindowBuilder& title(std::string title);
    WindowBuilder& inner_size(double width, double height);
    WindowBuilder& min_inner_size(double width, double height);
    WindowBuilder& position(double x, double y);
    WindowBuilder& center();
    WindowBuilder& initialization_script_main_frame(std::string script);
    WindowBuilder& on_download(DownloadHandler handler);
    WindowBuilder& on_new_window(NewWindowHandler handler);
    WindowBuilder& on_navigation(NavigationHandler handler);
    // Takes the related web-view configuration of a popup request.
    WindowBuilder& with_webview_configuration(std::shared_ptr<void> configuration);
    WindowSpec& spec() { return spec_; }
    // Builds the window and shows it; main thread only.
    Result<std::shared_ptr<AppWindow>> build();

private:
    std::shared_ptr<Core> core_;
    WindowSpec spec_;
};

using ListenerId = std::uint64_t;
using EventHandler = std::function<void(std::string_view payload)>;

// The cloneable handle to the running application; safe to copy to and use
// from any thread.
class ShellHandle {
public:
    explicit ShellHandle(std::shared_ptr<Core> core);

    std::shared_ptr<AppWindow> get_window(std::string_view label) const;
    const AppContext& context() const;

    // Plugin state by name; null when no such plugin was registered.
    Plugin* find_plugin(std::string_view name) const;
    template <typename P>
    P* plugin(std::string_view name) const { return dynamic_cast<P*>(find_plugin(name)); }
    // Starts a plugin on the running application (main thread). A refusal is
    // "failed to initialize plugin `{name}`: {error}".
    Result<void> start_plugin(std::unique_ptr<Plugin> plugin);

    // Native listeners run to completion inside the emission, on the main thread.
    ListenerId listen(std::string event, EventHandler handler);
    Result<void> emit(std::string_view event, std::string_view payload);

    // The user's Downloads folder (fails when no home folder can be found),
    // and the system's temporary folder.
    Result<std::filesystem::path> download_dir() const;
    std::filesystem::path temp_dir() const;

    // Runs `task` on the event loop (at once when already on it).
    void run_on_main(std::function<void()> task) const;
    // Runs `task` on the shell's worker pool.
    void spawn(std::function<void()> task) const;
    bool on_main_thread() const;

    const std::shared_ptr<Core>& core() const { return core_; }

private:
    std::shared_ptr<Core> core_;
};

// How a page call's arguments travel: a JSON object, or raw bytes.
enum class PayloadKind { json, bytes };

// One page call as the router sees it. Exactly one of resolve/reject is
// called, once; a call dropped unanswered is answered by the shell.
class CommandCall {
public:
    struct Reply {
        std::function<void(nlohmann::json)> resolve;
        std::function<void(std::string)> reject;
    };

    CommandCall(std::string command, nlohmann::json args, PayloadKind payload, std::string window_label,
                std::string webview_label, ShellHandle handle, Reply reply);

    const std::string& command() const { return command_; }
    const nlohmann::json& args() const { return args_; }
    PayloadKind payload() const { return payload_; }
    const std::string& window_label() const { return window_label_; }
    const std::string& webview_label() const { return webview_label_; }
    const ShellHandle& handle() const { return handle_; }
    bool answered() const { return answered_; }

    void resolve(nlohmann::json value);
    void reject(std::string error);

private:
    std::string command_;
    nlohmann::json args_;
    PayloadKind payload_ = PayloadKind::json;
    std::string window_label_;
    std::string webview_label_;
    ShellHandle handle_;
    Reply reply_;
    bool answered_ = false;
};

// The argument reader: "invalid args `{key}` for command `{name}`: {reason}".
Result<nlohmann::json> required_arg(const CommandCall& call, std::string_view key);
// Absent or null reads as none.
Result<std::optional<nlohmann::json>> optional_arg(const CommandCall& call, std::string_view key);
Result<std::string> string_arg(const CommandCall& call, std::string_view key);
Result<std::optional<std::string>> optional_string_arg(const CommandCall& call, std::string_view key);
Result<std::int64_t> int64_arg(const CommandCall& call, std::string_view key);

// Answers true when the command was one of its own (and has been answered).
using CommandRouter = std::function<bool(CommandCall&)>;
using SetupHook = std::function<Result<void>(ShellHandle)>;

class App {
public:
    explicit App(std::shared_ptr<Core> core);
    // The built application is one: dropping it shuts the shell down (windows,
    // listeners, plugins and their handles are let go of).
    ~App();
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ShellHandle handle() const;
    // Starts what the first window on `origin` will need, unseen by its server
    // and the user, while the setup hook is still held (main thread).
    void prepare_first_window(const Url& origin);
    // Holds the setup hook back until the answered function has been called
    // (once, from any thread); the loop runs meanwhile.
    std::function<void()> hold_setup();
    // Runs the event loop; calls the setup hook once when the loop has started
    // and no hold is left. Returns when the loop ends.
    void run();

private:
    std::shared_ptr<Core> core_;
};

class Builder {
public:
    explicit Builder(std::unique_ptr<Backend> backend);
    ~Builder();
    Builder(Builder&&) noexcept;
    Builder& plugin(std::unique_ptr<Plugin> plugin);
    Builder& invoke_handler(CommandRouter router);
    Builder& setup(SetupHook hook);
    // Starts the plugins in registration order; a plugin that fails fails the build.
    Result<App> build(AppContext context);

private:
    std::unique_ptr<Backend> backend_;
    std::vector<std::unique_ptr<Plugin>> plugins_;
    CommandRouter router_;
    SetupHook setup_;
};

}  // namespace qv::shell
