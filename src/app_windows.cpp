/*
 * Builds every service window through create_app_window and wires its download, new-window and
 * navigation policies to the handlers below. The two policies of one window share a single
 * HandoverLane, which their closures keep alive as long as the window's policies live. Navigation
 * keeps a page in place only for web, inline and app-asset schemes, while new-window requests
 * become numbered popups only for the service origin or "about". Everything else is turned towards
 * the system's handlers. Two process-wide atomic counters number the popups and count main-window
 * navigations.
 */
#include "src/app_windows.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string_view>

#include "shell/asset_serving.h"
#include "src/downloads.h"
#include "config/product.h"
#include "shell/platform/system_names.h"
#include "src/service_origin.h"

namespace qv::program {
namespace {

// Only the uniqueness of the numbers matters, so any memory order serves.
std::atomic<std::uint64_t> popup_window_counter{1};
// Bumped by each navigate_main_window call that finds a main window, whether or not its navigation
// then succeeds.
std::atomic<std::uint64_t> main_window_navigations{0};

// The app-asset scheme plus these five; allow_navigation cancels every other scheme.
bool loads_in_place(std::string_view scheme) {
    constexpr std::array<std::string_view, 5> schemes = {"http", "https", "about", "data", "blob"};
    return scheme == shell::app_asset_scheme ||
           std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
}

}  // namespace

std::string desktop_init_script() {
    std::string script = "window.__QUORVANTA_DESKTOP__={version:\"";
    script += product::version;
    script += "\",platform:\"";
    script += shell::platform::page_platform_name();
    script += "\"};";
    return script;
}

shell::WindowBuilder& apply_min_window_size(shell::WindowBuilder& builder) {
    return builder.min_inner_size(min_window_size.width, min_window_size.height);
}

Result<std::shared_ptr<shell::AppWindow>> create_app_window(const shell::ShellHandle& handle, std::string label,
                                                            Url url,
                                                            std::optional<shell::PopupFeatures> features) {
    shell::WindowBuilder builder(handle, std::move(label), shell::ExternalPage{std::move(url)});
    builder.title(std::string(product::name));
    builder.initialization_script_main_frame(desktop_init_script());
    builder.on_download([handle](shell::DownloadStage& stage) { return handle_download(handle, stage); });
    // The window's hand-overs to the system; it lives as long as the
    // policies, so what waits there goes with the window.
    auto handovers = std::make_shared<HandoverLane>();
    builder.on_new_window([handle, handovers](Url target, shell::PopupFeatures popup) {
        return handle_new_window(handle, *handovers, std::move(target), std::move(popup));
    });
    builder.on_navigation([handle, handovers](const Url& target) { return allow_navigation(handle, *handovers, target); });
    // A request without features gets the default size, the minimum size and centring. A popup
    // gets only the position and size the page asked for, plus its webview configuration, and no
    // minimum size.
    if (!features) {
        builder.inner_size(default_window_size.width, default_window_size.height);
        apply_min_window_size(builder);
        builder.center();
    } else {
        if (features->position) builder.position(features->position->x, features->position->y);
        if (features->size) builder.inner_size(features->size->width, features->size->height);
        builder.with_webview_configuration(features->webview_configuration);
        features.reset();  // releases the request's own references
    }
    return builder.build();
}

bool allow_navigation(const shell::ShellHandle& handle, HandoverLane& handovers, const Url& url) {
    if (loads_in_place(url.scheme())) return true;
    open_externally_if_allowed(handle, handovers, url);
    return false;
}

bool is_same_origin(const Url& a, const Url& b) {
    return a.scheme() == b.scheme() && a.host() == b.host() && a.effective_port() == b.effective_port();
}

// fetch_add returns the value before the increment, so the first call gives 1 and the second gives
// 2.
std::uint64_t take_popup_number() { return popup_window_counter.fetch_add(1, std::memory_order_relaxed); }

shell::PopupDecision handle_new_window(const shell::ShellHandle& handle, HandoverLane& handovers, Url url,
                                       shell::PopupFeatures features) {
    const Url& base = remote_base_url(handle);
    // "about" pages such as about:blank open as popups whatever the service origin is.
    if (is_same_origin(url, base) || url.scheme() == "about") {
        // The number is spent even when the window fails to build.
        const std::string label = "win-" + std::to_string(take_popup_number());
        auto window = create_app_window(handle, label, std::move(url), std::move(features));
        // A popup that fails to build is only denied; its URL is not handed to the system instead.
        if (!window) return shell::PopupDecision::deny();
        return shell::PopupDecision::create(std::move(window).value());
    }
    open_externally_if_allowed(handle, handovers, url);
    // A window is never opened for another origin. Its http, https, tel or mailto link goes to the
    // system through the lane, and any other is dropped.
    return shell::PopupDecision::deny();
}

bool is_external_scheme(const Url& url) {
    const std::string_view scheme = url.scheme();
    return scheme == "tel" || scheme == "http" || scheme == "https" || scheme == "mailto";
}

void open_externally_if_allowed(const shell::ShellHandle& handle, HandoverLane& handovers, const Url& url) {
    if (!is_external_scheme(url)) return;
    handovers.hand_over(handle, url.href());
}

std::shared_ptr<shell::AppWindow> main_window(const shell::ShellHandle& handle) {
    return handle.get_window(main_window_label);
}

void navigate_main_window(const shell::ShellHandle& handle, Url url) {
    const std::shared_ptr<shell::AppWindow> window = main_window(handle);
    // Without a main window nothing is done and the navigation counter stays as it was.
    if (!window) return;
    main_window_navigations.fetch_add(1);
    // Each request stands alone: a failed one does not stop the next.
    (void)window->navigate(url);
    (void)window->unminimize();
    (void)window->show();
    (void)window->set_focus();
}

std::uint64_t main_window_navigation_count() { return main_window_navigations.load(); }

}  // namespace qv::program
