/*
 * Collects a window's settings in spec_ through chained setters, each returning the builder, then
 * hands them to the core, which creates the window when build is called.
 */
#include <utility>

#include "shell/core.h"

namespace qv::shell {

// Only the core is taken from the handle; every other setting waits in spec_ until build.
WindowBuilder::WindowBuilder(const ShellHandle& handle, std::string label, PageSource page)
    : core_(handle.core()) {
    spec_.label = std::move(label);
    spec_.page = std::move(page);
}

WindowBuilder& WindowBuilder::title(std::string title) {
    spec_.title = std::move(title);
    return *this;
}

WindowBuilder& WindowBuilder::inner_size(double width, double height) {
    spec_.inner_size = LogicalSize{width, height};
    return *this;
}

WindowBuilder& WindowBuilder::min_inner_size(double width, double height) {
    spec_.min_inner_size = LogicalSize{width, height};
    return *this;
}

WindowBuilder& WindowBuilder::position(double x, double y) {
    spec_.position = LogicalPosition{x, y};
    return *this;
}

WindowBuilder& WindowBuilder::center() {
    spec_.centered = true;
    return *this;
}

WindowBuilder& WindowBuilder::initialization_script_main_frame(std::string script) {
    // Scripts accumulate in call order: each call adds one instead of replacing the last.
    spec_.main_frame_init_scripts.push_back(std::move(script));
    return *this;
}

WindowBuilder& WindowBuilder::on_download(DownloadHandler handler) {
    spec_.on_download = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::on_new_window(NewWindowHandler handler) {
    spec_.on_new_window = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::on_navigation(NavigationHandler handler) {
    spec_.on_navigation = std::move(handler);
    return *this;
}

WindowBuilder& WindowBuilder::with_webview_configuration(std::shared_ptr<void> configuration) {
    spec_.webview_configuration = std::move(configuration);
    return *this;
}

// spec_ is moved into the core, so build is the last call that sees the collected settings.
Result<std::shared_ptr<AppWindow>> WindowBuilder::build() { return core_->build_window(std::move(spec_)); }

}  // namespace qv::shell
