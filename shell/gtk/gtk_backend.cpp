/*
 * Implements the shell's Backend with GTK: init records the core and the main thread,
 * start_toolkit opens the display and makes the one web context shared by all views, and
 * create_window builds NativeWindows kept in a map by id. The per-window calls look their window
 * up in that map by id, and work queued by dispatch runs as idle sources on the GLib main loop.
 * run blocks in gtk_main until quit is called or the last window is destroyed. Calls must come in
 * that order: init, start_toolkit, then windows.
 */
#include "shell/gtk/gtk_backend.h"

#include <map>
#include <thread>
#include <utility>

#include "shell/core.h"
#include "shell/gtk/gtk_parts.h"
#include "shell/gtk/native_window.h"
#include "shell/platform/badge.h"

namespace qv::shell {

namespace {

using gtk::NativeWindow;

class GtkBackend final : public Backend {
public:
    ~GtkBackend() override {
        // Windows left at the end go with the backend; the core is already
        // gone, so their destroy handlers must not report to it.
        closing_ = true;
        // Iterates a copy, because each destroy calls window_destroyed, which erases from windows_
        // and would break iteration over the map itself.
        auto windows = windows_;
        for (auto& [id, native] : windows) native->destroy();
        if (web_context_) g_object_unref(web_context_);
    }

    Result<void> init(Core& core) override {
        main_thread_ = std::this_thread::get_id();
        core_ = &core;
        const AppConfig& config = core.context().config;
        if (!config.bundle_identifier.empty()) g_set_prgname(config.bundle_identifier.c_str());
        if (!config.product_name.empty()) g_set_application_name(config.product_name.c_str());
        return {};
    }

    Result<void> start_toolkit() override {
        if (!core_) return fail("the GTK backend was not initialised");
        // With no display this returns an error rather than letting GTK abort the process.
        if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open a display: GTK could not be initialised");
        Result<WebKitWebContext*> context = gtk::make_web_context(*core_);
        if (!context) return std::move(context).take_error();
        web_context_ = *context;
        // Not before: a second launch hands over without touching the bus.
        badge_ = platform::make_app_badge(core_->context().config.bundle_identifier);
        return {};
    }

    void prepare_first_window(const Url& origin) override {
        if (web_context_) gtk::prepare_web_view(web_context_, origin, core_->context().config.network);
    }

    Result<WindowId> create_window(const WindowSpec& spec) override {
        if (!core_) return fail("the GTK backend was not initialised");
        // Ids start at 1 and only grow, so an id is never reused after its window is gone.
        const WindowId id = next_id_++;
        Result<NativeWindow*> native =
            NativeWindow::build(*core_, web_context_, spec, [this, id, label = spec.label] { window_destroyed(id, label); });
        if (!native) return std::move(native).take_error();
        windows_[id] = *native;
        return id;
    }

    Result<void> navigate(WindowId id, const Url& url) override {
        return with_window(id, [&](NativeWindow& w) { w.navigate(url); });
    }
    Result<void> unminimize(WindowId id) override {
        return with_window(id, [](NativeWindow& w) { w.unminimize(); });
    }
    Result<void> show(WindowId id) override {
        return with_window(id, [](NativeWindow& w) { w.show(); });
    }
    Result<void> set_focus(WindowId id) override {
        return with_window(id, [](NativeWindow& w) { w.focus(); });
    }
    void set_badge_count(std::optional<std::int64_t> count, std::function<void(Result<void>)> done) override {
        // Without a badge service, done is called at once with the error, before this returns.
        if (!badge_) return done(fail("badge service unavailable"));
        badge_->set_count(count, std::move(done));
    }

    // The task is copied to the heap; run_task returns G_SOURCE_REMOVE, so GLib calls delete_task
    // exactly once afterwards.
    void dispatch(std::function<void()> task) override {
        // Idle sources of one priority run in the order they were added.
        g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), delete_task);
    }

    bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }

    void run(std::function<void()> started) override {
        running_ = true;
        // Queued before gtk_main, so `started` runs as the loop's first idle task.
        dispatch(std::move(started));
        gtk_main();
        running_ = false;
    }

    void quit() override {
        // Runs on the loop, so a quit from any thread reaches gtk_main_quit only while gtk_main is
        // running.
        dispatch([this] {
            if (running_) gtk_main_quit();
        });
    }

private:
    static gboolean run_task(gpointer data) {
        try {
            (*static_cast<std::function<void()>*>(data))();
        } catch (...) {
            // Nothing may cross back into the event loop.
        }
        return G_SOURCE_REMOVE;
    }
    static void delete_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

    template <typename Op>
    Result<void> with_window(WindowId id, Op op) {
        auto it = windows_.find(id);
        // For example, id 3 gives the error "window 3 is gone".
        if (it == windows_.end()) return fail("window " + std::to_string(id) + " is gone");
        op(*it->second);
        return {};
    }

    // The application ends with its last window.
    void window_destroyed(WindowId id, const std::string& label) {
        // An unknown id erases nothing and returns; during destruction the core is already gone,
        // so it is not told.
        if (windows_.erase(id) == 0 || closing_) return;
        core_->window_destroyed(label);
        if (windows_.empty() && running_) gtk_main_quit();
    }

    Core* core_ = nullptr;
    WebKitWebContext* web_context_ = nullptr;
    std::unique_ptr<platform::AppBadge> badge_;
    std::map<WindowId, NativeWindow*> windows_;
    WindowId next_id_ = 1;
    // Set to the constructing thread until init records the calling thread.
    std::thread::id main_thread_ = std::this_thread::get_id();
    bool running_ = false;
    bool closing_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace qv::shell
