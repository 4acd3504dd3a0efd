/*
 * A window handle that holds only the shared core and its label, never a backend id: each
 * operation looks the label up again through Core::window_op, so a handle may outlive its window
 * and then reports "window `label` not found" when used on the main thread.
 */
#include <utility>

#include "shell/core.h"

namespace qv::shell {

AppWindow::AppWindow(std::shared_ptr<Core> core, std::string label) : core_(std::move(core)), label_(std::move(label)) {}

Result<void> AppWindow::navigate(const Url& url) {
    return core_->window_op(label_, [url](Backend& backend, WindowId id) { return backend.navigate(id, url); });
}

Result<void> AppWindow::unminimize() {
    return core_->window_op(label_, [](Backend& backend, WindowId id) { return backend.unminimize(id); });
}

Result<void> AppWindow::show() {
    return core_->window_op(label_, [](Backend& backend, WindowId id) { return backend.show(id); });
}

Result<void> AppWindow::set_focus() {
    return core_->window_op(label_, [](Backend& backend, WindowId id) { return backend.set_focus(id); });
}

void AppWindow::set_badge_count(std::optional<std::int64_t> count, std::function<void(Result<void>)> done) {
    // The request is first moved to the main thread, so window_op runs it at once there and a
    // missing window reaches `done` as an error; when the window exists, the backend alone calls
    // `done` with the outcome.
    core_->run_on_main([core = core_, label = label_, count, done = std::move(done)] {
        // One badge for the whole application; asked through a window that exists.
        auto asked = core->window_op(label, [&](Backend& backend, WindowId) {
            backend.set_badge_count(count, done);
            return Result<void>{};
        });
        if (!asked) done(std::move(asked).take_error());
    });
}

}  // namespace qv::shell
