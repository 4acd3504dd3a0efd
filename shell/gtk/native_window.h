#pragma once
// One window of the GTK backend: a GtkWindow holding the stock menu bar and,
// below it, a WebKitWebView.

#include <functional>
#include <string>

#include "shell/gtk/gtk_parts.h"
#include "shell/shell.h"

namespace qv::shell::gtk {

class NativeWindow {
public:
    // Builds the window around a new web view (or a popup request's view),
    // shows it and starts loading its page. `on_destroyed` runs once, when
    // the toolkit has destroyed the window.
    static Result<NativeWindow*> build(Core& core, WebKitWebContext* context, const WindowSpec& spec,
                                       std::function<void()> on_destroyed);

    void navigate(const Url& url);
    void unminimize();
    void show();
    void focus();
    // Destroys the window (and with it this object).
    void destroy();

private:
    NativeWindow() = default;
    static void on_destroy(GtkWidget* widget, gpointer data);
    static void on_close_requested(WebKitWebView* view, gpointer data);

    GtkWindow* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    const NetworkSettings* network_ = nullptr;  // the context's, which outlives every window
    std::function<void()> on_destroyed_;
};

}  // namespace qv::shell::gtk
