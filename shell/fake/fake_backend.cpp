/*
 * Implements the test backend. Window builds and window operations are first checked against the
 * failures a test has injected, then appended to in-memory records that the test reads back as
 * copies taken under the mutex. Dispatched tasks wait in a queue under that same mutex and run
 * only when pump, pump_until or run drains them on the calling thread. Each pass first gives the
 * platform's ready event sources their turn. The engine-side calls forward to the Core given to
 * init, so init must come before page_call, the request_* calls and close_window, which use the
 * core without a check.
 */
#include "shell/fake/fake_backend.h"

#include <algorithm>

#include "shell/platform/event_sources.h"

namespace qv::shell::fake {

// Set at construction so that on_main_thread answers before init; init and run later rebind it to
// their own calling thread.
FakeBackend::FakeBackend() : main_thread_(std::this_thread::get_id()) {}

Result<void> FakeBackend::init(Core& core) {
    core_ = &core;
    main_thread_ = std::this_thread::get_id();
    return {};
}

Result<void> FakeBackend::start_toolkit() {
    // A failure set by fail_toolkit stays set, so every attempt fails and toolkit_started stays
    // false.
    if (toolkit_error_) return fail(*toolkit_error_);
    toolkit_started_ = true;
    return {};
}

Result<WindowId> FakeBackend::create_window(const WindowSpec& spec) {
    std::lock_guard lock(mutex_);
    // The injected failure is one-shot: it is moved out and reset, so only this build fails, and
    // it takes no id.
    if (fail_next_build_) {
        std::string error = std::move(*fail_next_build_);
        fail_next_build_.reset();
        return fail(std::move(error));
    }
    // Ids start at 1 and grow with each successful build, and are not reused after a close. The
    // had_*_handler flags note whether each policy was set before the copies are cleared below.
    FakeWindow window{next_id_++, spec, core_ ? core_->menu_bar() : MenuBar{}, static_cast<bool>(spec.on_download),
                      static_cast<bool>(spec.on_new_window), static_cast<bool>(spec.on_navigation)};
    // The policies hold handles; the core keeps them, the record does not.
    window.spec.on_download = nullptr;
    window.spec.on_new_window = nullptr;
    window.spec.on_navigation = nullptr;
    windows_.push_back(std::move(window));
    return windows_.back().id;
}

Result<void> FakeBackend::record(WindowOp::Kind kind, WindowId id, std::optional<std::string> url,
                                 std::optional<std::int64_t> badge) {
    std::lock_guard lock(mutex_);
    // An injected failure for this kind wins before any window lookup, and the operation is then
    // left out of ops().
    for (const auto& [failing, error] : failing_ops_)
        if (failing == kind) return fail(error);
    std::string label;
    // Badge operations belong to the application: the id is ignored and the label stays empty, so
    // a badge never fails for a missing window.
    if (kind != WindowOp::Kind::badge) {
        auto it = std::find_if(windows_.begin(), windows_.end(), [&](const FakeWindow& w) { return w.id == id; });
        // A closed window counts as missing. For example, after close_window("main"), a show on
        // its id 1 fails with "no window with id 1", yet the record stays in windows().
        if (it == windows_.end() || !it->open) return fail("no window with id " + std::to_string(id));
        label = it->spec.label;
    }
    ops_.push_back(WindowOp{kind, std::move(label), std::move(url), badge});
    return {};
}

Result<void> FakeBackend::navigate(WindowId id, const Url& url) {
    return record(WindowOp::Kind::navigate, id, url.href(), std::nullopt);
}
Result<void> FakeBackend::unminimize(WindowId id) { return record(WindowOp::Kind::unminimize, id, {}, {}); }
Result<void> FakeBackend::show(WindowId id) { return record(WindowOp::Kind::show, id, {}, {}); }
Result<void> FakeBackend::set_focus(WindowId id) { return record(WindowOp::Kind::focus, id, {}, {}); }
void FakeBackend::set_badge_count(std::optional<std::int64_t> count, std::function<void(Result<void>)> done) {
    // The callback runs synchronously on the caller's thread, before set_badge_count returns.
    done(record(WindowOp::Kind::badge, 0, {}, count));
}

void FakeBackend::dispatch(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        // Only queues the task; nothing runs until a pump. The notify comes after the lock is
        // released.
        tasks_.push_back(std::move(task));
    }
    queued_.notify_all();
}

bool FakeBackend::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

void FakeBackend::run(std::function<void()> started) {
    // Rebinds the main thread to run's caller, so the tasks and the body see on_main_thread as
    // true.
    main_thread_ = std::this_thread::get_id();
    started();
    pump();
    if (body_) {
        // The body runs from a local, so it may call while_running without destroying the function
        // being run.
        auto body = std::move(body_);
        body(*this);
    }
    pump();
}

void FakeBackend::quit() {
    std::lock_guard lock(mutex_);
    ++quit_calls_;
}

void FakeBackend::fail_next_window_build(std::string error) {
    std::lock_guard lock(mutex_);
    fail_next_build_ = std::move(error);
}

void FakeBackend::fail_op(WindowOp::Kind kind, std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    // Each kind has at most one entry: an earlier one is replaced, and no error simply clears it.
    std::erase_if(failing_ops_, [&](const auto& f) { return f.first == kind; });
    if (error) failing_ops_.emplace_back(kind, std::move(*error));
}

std::size_t FakeBackend::pump() {
    std::size_t ran = 0;
    while (true) {
        // What the platform code watches from the loop (bus answers, ended
        // children) is the system's, not the toolkit's: it is dispatched here
        // as the real loop would.
        platform::dispatch_ready_event_sources();
        std::function<void()> task;
        {
            std::lock_guard lock(mutex_);
            // The lock is held only to pop. The task runs unlocked, so it can dispatch more tasks
            // (which this loop also runs) or record operations without a deadlock. The count
            // covers every pass.
            if (tasks_.empty()) return ran;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
        ++ran;
    }
}

bool FakeBackend::pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        pump();
        // The condition is tested before the deadline, so a condition that holds exactly at the
        // deadline still returns true.
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Short waits: `done` may turn true on a worker without a task queued.
        std::unique_lock lock(mutex_);
        // Waits at most 5 ms or until a task arrives. With the default 5000 ms timeout, a
        // condition met on a worker thread is seen within about 5 ms.
        queued_.wait_for(lock, std::chrono::milliseconds(5), [this] { return !tasks_.empty(); });
    }
}

std::vector<FakeWindow> FakeBackend::windows() const {
    std::lock_guard lock(mutex_);
    return windows_;
}

std::optional<FakeWindow> FakeBackend::window(std::string_view label) const {
    std::lock_guard lock(mutex_);
    // Searches newest first, so when a label is reused after a close, the latest window is the one
    // returned.
    for (auto it = windows_.rbegin(); it != windows_.rend(); ++it)
        if (it->spec.label == label) return *it;
    return std::nullopt;
}

std::vector<WindowOp> FakeBackend::ops() const {
    std::lock_guard lock(mutex_);
    return ops_;
}

std::vector<std::optional<std::int64_t>> FakeBackend::badge_counts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::optional<std::int64_t>> counts;
    for (const auto& op : ops_)
        if (op.kind == WindowOp::Kind::badge) counts.push_back(op.badge);
    return counts;
}

std::size_t FakeBackend::quit_calls() const {
    std::lock_guard lock(mutex_);
    return quit_calls_;
}

PageReply FakeBackend::invoke(PageCall call) {
    // The reply is shared by both callbacks. If the bridge answers during the pump, its fields are
    // filled in. Otherwise answered stays false, and a later answer reaches only the shared
    // object, not the copy returned.
    auto reply = std::make_shared<PageReply>();
    core_->page_bridge().invoke(std::move(call), CommandCall::Reply{
                                                     [reply](nlohmann::json value) {
                                                         reply->answered = true;
                                                         reply->value = std::move(value);
                                                     },
                                                     [reply](std::string error) {
                                                         reply->answered = true;
                                                         reply->error = std::move(error);
                                                     },
                                                 });
    pump();
    return *reply;
}

PageReply FakeBackend::page_call(std::string window_label, std::string frame_url, std::string command,
                                 nlohmann::json args) {
    PageCall call;
    // The web view and its window share one label here.
    call.webview_label = window_label;
    call.window_label = std::move(window_label);
    call.frame_url = std::move(frame_url);
    call.command = std::move(command);
    call.args = std::move(args);
    return invoke(std::move(call));
}

PageReply FakeBackend::page_call_bytes(std::string window_label, std::string frame_url, std::string command,
                                       std::vector<std::uint8_t> bytes) {
    PageCall call;
    call.webview_label = window_label;
    call.window_label = std::move(window_label);
    call.frame_url = std::move(frame_url);
    call.command = std::move(command);
    // The bytes travel as a JSON binary value, marked with the bytes payload kind.
    call.args = nlohmann::json::binary(std::move(bytes));
    call.payload = PayloadKind::bytes;
    return invoke(std::move(call));
}

bool FakeBackend::request_navigation(std::string_view window_label, const Url& url) {
    return core_->decide_navigation(window_label, url);
}

PopupDecision FakeBackend::request_new_window(std::string_view window_label, Url url, PopupFeatures features) {
    return core_->decide_new_window(window_label, std::move(url), std::move(features));
}

bool FakeBackend::request_download(std::string_view window_label, DownloadStage& stage) {
    return core_->decide_download(window_label, stage);
}

void FakeBackend::close_window(std::string_view label) {
    {
        std::lock_guard lock(mutex_);
        // Every window with the label is marked closed. The core is told afterwards, outside the
        // lock, so its reaction may call back into the backend without deadlocking on the
        // non-recursive mutex.
        for (auto& w : windows_)
            if (w.spec.label == label) w.open = false;
    }
    core_->window_destroyed(label);
}

}  // namespace qv::shell::fake
