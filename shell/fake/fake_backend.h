#pragma once
// An in-memory backend for unit tests: records the windows it is asked to
// build and every window operation in order, runs dispatched tasks when the
// test pumps them, and lets a test play the engine's part (page calls,
// navigation and new-window requests, downloads).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/backend.h"
#include "shell/core.h"
#include "shell/stock_menu.h"

namespace qv::shell::fake {

struct FakeWindow {
    WindowId id = 0;
    // As the backend was given it, without its policies (the core keeps those;
    // a test reaches them through the request_* calls below).
    WindowSpec spec;
    // The menu bar the window was built with.
    MenuBar menu_bar;
    bool had_download_handler = false;
    bool had_new_window_handler = false;
    bool had_navigation_handler = false;
    bool open = true;
};

struct WindowOp {
    enum class Kind : std::uint8_t { navigate, unminimize, show, focus, badge };
    Kind kind = Kind::navigate;
    std::string label;                  // empty for the application badge
    std::optional<std::string> url;     // navigate: the href
    std::optional<std::int64_t> badge;  // badge: the count, none removes it
    friend bool operator==(const WindowOp&, const WindowOp&) = default;
};

// How a page call was answered.
struct PageReply {
    bool answered = false;
    std::optional<nlohmann::json> value;  // resolved
    std::optional<std::string> error;     // rejected
};

class FakeBackend : public Backend {
public:
    FakeBackend();

    // --- Backend ---------------------------------------------------------------------
    Result<void> init(Core& core) override;
    Result<void> start_toolkit() override;
    Result<WindowId> create_window(const WindowSpec& spec) override;
    Result<void> navigate(WindowId id, const Url& url) override;
    Result<void> unminimize(WindowId id) override;
    Result<void> show(WindowId id) override;
    Result<void> set_focus(WindowId id) override;
    // Answered at once, with the failure fail_op set.
    void set_badge_count(std::optional<std::int64_t> count, std::function<void(Result<void>)> done) override;
    void dispatch(std::function<void()> task) override;
    bool on_main_thread() const override;
    // Calls `started`, runs what was dispatched, then the test's body (see
    // while_running), runs what was dispatched again, and returns: the loop
    // has ended.
    void run(std::function<void()> started) override;
    void quit() override;

    // --- test controls ----------------------------------------------------------------
    // The body of the event loop, run on the main thread inside run().
    void while_running(std::function<void(FakeBackend&)> body) { body_ = std::move(body); }
    // start_toolkit fails with `error`, as the real one does without a display.
    void fail_toolkit(std::string error) { toolkit_error_ = std::move(error); }
    bool toolkit_started() const { return toolkit_started_; }
    // The next create_window fails with `error`.
    void fail_next_window_build(std::string error);
    // Another operation of the kind fails with `error` (until cleared).
    void fail_op(WindowOp::Kind kind, std::optional<std::string> error);
    // Runs the dispatched tasks queued so far, and those they queue, with the
    // platform's ready event sources (shell/platform/event_sources.h);
    // returns how many tasks ran.
    std::size_t pump();
    // Pumps until `done` holds or `timeout` passes; false on timeout.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
    // The thread that counts as the event loop's (the one that called init).
    std::thread::id main_thread() const { return main_thread_; }

    // --- records -----------------------------------------------------------------------
    std::vector<FakeWindow> windows() const;
    std::optional<FakeWindow> window(std::string_view label) const;
    std::vector<WindowOp> ops() const;
    std::vector<std::optional<std::int64_t>> badge_counts() const;
    std::size_t quit_calls() const;

    // --- playing the engine (main thread) --------------------------------------------------
    PageReply page_call(std::string window_label, std::string frame_url, std::string command,
                        nlohmann::json args = nlohmann::json::object());
    PageReply page_call_bytes(std::string window_label, std::string frame_url, std::string command,
                              std::vector<std::uint8_t> bytes);
    bool request_navigation(std::string_view window_label, const Url& url);
    PopupDecision request_new_window(std::string_view window_label, Url url, PopupFeatures features = {});
    bool request_download(std::string_view window_label, DownloadStage& stage);
    // The user closed the window.
    void close_window(std::string_view label);
    Core& core() const { return *core_; }

private:
    PageReply invoke(PageCall call);
    Result<void> record(WindowOp::Kind kind, WindowId id, std::optional<std::string> url,
                        std::optional<std::int64_t> badge);

    Core* core_ = nullptr;
    std::thread::id main_thread_;
    std::optional<std::string> toolkit_error_;
    bool toolkit_started_ = false;
    std::function<void(FakeBackend&)> body_;

    mutable std::mutex mutex_;  // guards everything below
    std::condition_variable queued_;
    std::deque<std::function<void()>> tasks_;
    std::vector<FakeWindow> windows_;
    std::vector<WindowOp> ops_;
    std::vector<std::pair<WindowOp::Kind, std::string>> failing_ops_;
    std::optional<std::string> fail_next_build_;
    WindowId next_id_ = 1;
    std::size_t quit_calls_ = 0;
};

}  // namespace qv::shell::fake
