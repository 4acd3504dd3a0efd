#pragma once
// The pieces of the GTK backend, one file each; gtk_backend.cpp puts them
// together. Internal to shell/gtk/.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "base/result/result.h"
#include "base/url/url.h"
#include "shell/app_context.h"

namespace qv::shell {
class Core;
}

namespace qv::shell::gtk {

// --- web_context.cpp: the one web context every view shares -----------------
Result<WebKitWebContext*> make_web_context(Core& core);

// --- compositing.cpp ----------------------------------------------------------
enum class DisplayGl : std::uint8_t { hardware, software_only };
// Whether a GPU serves the engine here: a render node under `dri` that this
// process can open, of a driver (looked up under `drm_class`) that renders.
DisplayGl display_gl(const std::filesystem::path& dri = "/dev/dri",
                     const std::filesystem::path& drm_class = "/sys/class/drm");
// Without a GPU the views draw without hardware acceleration; with one the
// engine's default stays.
void choose_compositing(WebKitSettings* settings, DisplayGl gl);

// --- prepared_view.cpp -------------------------------------------------------
// Starts the first window's web process ahead of it (a hidden view loading
// about:blank) and the name lookup of `origin`'s host.
void prepare_web_view(WebKitWebContext* context, const Url& origin, const NetworkSettings& settings);
// A new, floating web view on `context` with its own script manager and the
// engine settings this display calls for; the first one after
// prepare_web_view runs in the web process started there.
WebKitWebView* new_web_view(WebKitWebContext* context);

// --- web_extension_folder.cpp -----------------------------------------------
// A private copy, taken at the first call, of the page bridge's web-process
// module in the folder beside the executable (or an error naming where it
// was looked for); removed when the program ends.
Result<std::filesystem::path> web_extension_folder();

// --- embedded_page_scheme.cpp -----------------------------------------------------------
void register_embedded_page_scheme(WebKitWebContext* context, Core& core);
// The URL that opens an embedded page: the local origin, with an empty path
// for the start page.
std::string embedded_page_url(std::string_view path);

// --- extra_ca_trust.cpp ------------------------------------------------------
// Test variant only (the settings' extra CA file): accepts a server whose
// chain verifies against that CA for its host. Does nothing in release.
// The context's: the service origin's server, checked before the backend
// starts a load, until it once succeeds.
void trust_extra_ca(WebKitWebContext* context, const NetworkSettings& settings);
// Starts that check on a thread of its own, so that the context's next call
// finds it done (or waits for it).
void check_extra_ca_ahead(const NetworkSettings& settings);
// The view's: a top-level load that fails on a certificate.
void trust_extra_ca(WebKitWebView* view, const NetworkSettings& settings);

// --- view_label.cpp ----------------------------------------------------------
void set_view_label(WebKitWebView* view, const std::string& label);
// The label of the window that holds `view`; empty when none.
std::string view_label(WebKitWebView* view);

// --- page_scripts.cpp ----------------------------------------------------------
// Every frame gets `page_scripts` at document start; the top frame also gets
// `main_frame_scripts` after them.
void add_page_scripts(WebKitUserContentManager* manager, const std::vector<std::string_view>& page_scripts,
                      const std::vector<std::string>& main_frame_scripts);

// --- page_bridge_host.cpp --------------------------------------------------------
void connect_page_bridge(WebKitWebView* view, Core& core);

// --- navigation_hooks.cpp ----------------------------------------------------------
void connect_navigation_policy(WebKitWebView* view, Core& core);

// --- popup_requests.cpp -------------------------------------------------------------
void connect_popup_requests(WebKitWebView* view, Core& core);
// The web view of a popup request, when `configuration` carries one.
WebKitWebView* popup_web_view(const std::shared_ptr<void>& configuration);

// --- popup_features.cpp ---------------------------------------------------------------
// Called in the create signal on the new view: keeps the numbers of the
// request itself (see the file).
void capture_requested_geometry(WebKitWebView* view);
// The request's numbers, those it left out as 0; none when it gave none.
std::optional<GdkRectangle> requested_geometry(WebKitWebView* view);

// --- downloads.cpp -------------------------------------------------------------------
void connect_downloads(WebKitWebContext* context, Core& core);
// Where the web view proposes to write a download: `folder`/`suggested`, or
// the first free "stem (n).ext" for n = 1, 2, 3, ...
std::filesystem::path proposed_download_destination(const std::filesystem::path& folder, std::string_view suggested);

// --- stock_menu.cpp ---------------------------------------------------------------------
// The core's menu bar as widgets for `window`, whose page is `view`: its
// accelerators are the window's, its items act on the window and the view.
GtkWidget* build_stock_menu_bar(Core& core, GtkWindow* window, WebKitWebView* view);

// --- window_icon.cpp --------------------------------------------------------------------
// None for an icon whose size and pixels disagree.
GdkPixbuf* window_icon_pixbuf(const WindowIcon& icon);

}  // namespace qv::shell::gtk
