#pragma once
// The windows that show the service: the main window and the popups its
// pages ask for, with their title, page global, size rules and the
// navigation, new-window and download policies.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result/result.h"
#include "base/url/url.h"
#include "shell/shell.h"
#include "src/handover_lane.h"

namespace qv::program {

inline constexpr shell::LogicalSize default_window_size{1440.0, 900.0};
inline constexpr shell::LogicalSize min_window_size{1024.0, 700.0};
inline constexpr std::string_view main_window_label = "main";

// window.__QUORVANTA_DESKTOP__={version:"0.1.0",platform:"linux"};
std::string desktop_init_script();

// A window on `url` with the title, the page global (main frame only) and the
// three policies. Without features: default size, minimum size, centred.
Result<std::shared_ptr<shell::AppWindow>> create_app_window(const shell::ShellHandle& handle, std::string label,
                                                            Url url,
                                                            std::optional<shell::PopupFeatures> features);

// Navigation policy: true loads in place; any other scheme is cancelled and,
// when the system may take it, handed to the system through the window's
// `handovers`.
bool allow_navigation(const shell::ShellHandle& handle, HandoverLane& handovers, const Url& url);

// New-window policy: a popup for the service origin or "about", the system's
// handler (through the window's `handovers`) for anything else.
shell::PopupDecision handle_new_window(const shell::ShellHandle& handle, HandoverLane& handovers, Url url,
                                       shell::PopupFeatures features);

// Same scheme, same host, same effective port.
bool is_same_origin(const Url& a, const Url& b);

// The schemes the system's handlers may receive: tel, http, https, mailto.
bool is_external_scheme(const Url& url);
// Hands `url` to the system through the window's `handovers` when its scheme
// is external; does nothing otherwise.
void open_externally_if_allowed(const shell::ShellHandle& handle, HandoverLane& handovers, const Url& url);

std::shared_ptr<shell::AppWindow> main_window(const shell::ShellHandle& handle);
// Navigates the main window, then unminimises, shows and focuses it.
void navigate_main_window(const shell::ShellHandle& handle, Url url);
// How many navigations navigate_main_window has asked of a main window in
// this run: a change tells that the main window was sent somewhere else.
std::uint64_t main_window_navigation_count();

shell::WindowBuilder& apply_min_window_size(shell::WindowBuilder& builder);

// Takes the next popup number (1 for the first popup of a run).
std::uint64_t take_popup_number();

}  // namespace qv::program
