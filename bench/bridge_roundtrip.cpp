// The page bridge's round trip in a real web view (page -> command check ->
// router -> reply, through the web-process module), beside the engine's own
// script-message round trip measured the same way: sequential calls timed in
// the page. Needs a display: run it under Xvfb (xvfb-run -a bench_bridge_roundtrip).
//
// The shell runs on the GTK backend with the program's context and router,
// its window on the embedded page (local content in "main", which may call
// desktop_info). The benchmarks run inside the event loop once it has loaded.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/embedded/embedded.h"
#include "config/generated_context.h"
#include "shell/gtk/gtk_backend.h"
#include "shell/shell.h"
#include "src/commands.h"

namespace {

// One iteration is one batch of sequential calls, timed in the page (whose
// clock has a coarse resolution); the per_call counter gives one round trip.
constexpr int calls_per_batch = 500;

WebKitWebView* the_view = nullptr;

// The shell's only window holds the only web view.
WebKitWebView* find_shell_web_view() {
    WebKitWebView* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item && !found; item = item->next) {
        if (!GTK_IS_BIN(item->data)) continue;
        GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
        if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
    }
    g_list_free(windows);
    return found;
}

struct PendingScript {
    bool done = false;
    double value = 0;
    std::string error;
};

void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingScript*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value) {
        pending->value = jsc_value_to_double(value);
        g_object_unref(value);
    } else {
        pending->error = error ? error->message : "script failed";
        g_clear_error(&error);
    }
    pending->done = true;
}

// Runs `body` (a function body with the argument `count`) in the page and
// spins the event loop until its promise settles.
PendingScript run_in_page(const char* body, int count) {
    PendingScript pending;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "count", "i", count);
    webkit_web_view_call_async_javascript_function(the_view, body, -1, g_variant_dict_end(&arguments), nullptr,
                                                   nullptr, nullptr, on_script_done, &pending);
    while (!pending.done) g_main_context_iteration(nullptr, TRUE);
    return pending;
}

void measure(benchmark::State& state, const char* body) {
    for (auto _ : state) {
        PendingScript batch = run_in_page(body, calls_per_batch);
        if (!batch.error.empty()) {
            state.SkipWithError(batch.error.c_str());
            return;
        }
        state.SetIterationTime(batch.value / 1000.0);
    }
    state.counters["per_call"] = benchmark::Counter(
        calls_per_batch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PageBridgeRoundTrip(benchmark::State& state) { measure(state, "return await window.__qvBench.bridge(count);"); }
void BM_EngineMessageRoundTrip(benchmark::State& state) { measure(state, "return await window.__qvBench.engine(count);"); }
BENCHMARK(BM_PageBridgeRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineMessageRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond);

void on_echo(WebKitUserContentManager* /*manager*/, JSCValue* value, WebKitScriptMessageReply* reply, gpointer /*data*/) {
    webkit_script_message_reply_return_value(reply, value);
}

std::string page_script() {
    std::ifstream in(QV_BENCH_DIR "/bridge_roundtrip.js", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Once the embedded page has loaded: the echo handler, the page's bench
// functions, then the benchmarks, then the end of the loop.
void run_when_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED || the_view) return;
    the_view = view;
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    g_signal_connect(manager, "script-message-with-reply-received::qvEcho", G_CALLBACK(on_echo), nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, "qvEcho", nullptr);
    const std::string script = page_script();
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
    g_idle_add(
        [](gpointer handle) -> gboolean {
            benchmark::RunSpecifiedBenchmarks();
            benchmark::Shutdown();
            gtk_widget_destroy(gtk_widget_get_toplevel(GTK_WIDGET(the_view)));  // the last window ends the loop
            (void)handle;
            return G_SOURCE_REMOVE;
        },
        data);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    qv::shell::Builder builder(qv::shell::make_gtk_backend());
    builder.invoke_handler(qv::program::handle_invoke);
    builder.setup([](qv::shell::ShellHandle handle) -> qv::Result<void> {
        qv::shell::WindowBuilder window(handle, "main", qv::shell::EmbeddedPage{"index.html"});
        window.title("bridge round trip").inner_size(800, 600);
        auto built = window.build();
        if (!built) return std::move(built).take_error();
        WebKitWebView* view = find_shell_web_view();
        if (!view) return qv::fail("no web view");
        g_signal_connect(view, "load-changed", G_CALLBACK(run_when_loaded), nullptr);
        return {};
    });
    auto app = builder.build(qv::config::generated_context(qv::config::make_program_asset_table()));
    if (!app) {
        std::fprintf(stderr, "bench_bridge_roundtrip: %s\n", app.error().c_str());
        return 1;
    }
    app->run();
    return 0;
}
