// The offline page in a real engine: WebKitGTK under a virtual display of the
// test's own, the page served from the program's embedded table by the
// shell's path rules, the shell's page scripts in front of it, and stand-ins
// for the page bridge's transport and for the clock
// (offline_page_harness.js).

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "config/embedded/embedded.h"
#include "shell/asset_serving.h"
#include "shell/scripts/page_scripts.h"

namespace {

std::string source_text(const std::string& relative) {
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/" + relative, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// --- the virtual display --------------------------------------------------------

class VirtualDisplay {
public:
    // Starts Xvfb and points DISPLAY at it. With -displayfd, Xvfb writes its display number and a
    // newline to the given descriptor once it accepts connections, so the number read back (for
    // example "99") becomes DISPLAY=":99". Returns false if the pipe fails or nothing was read.
    bool start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid_ = fork();
        if (pid_ == 0) {
            // The child keeps only the write end, which Xvfb inherits across exec as the
            // descriptor named by -displayfd.
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x900x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            // Reached only if exec failed. _exit stops the child from running the test program's
            // own code.
            _exit(127);
        }
        // The parent closes its write end so that the read loop sees end of file if Xvfb exits
        // without writing. The empty number then makes start fail instead of hanging.
        close(fds[1]);
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return false;
        setenv("DISPLAY", (":" + number).c_str(), 1);
        return true;
    }
    // Ends the Xvfb child and reaps it. Because the display is a local in main, this runs after
    // RUN_ALL_TESTS has returned its value.
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }

private:
    // Stays -1 when no child was forked, so the destructor signals nothing.
    pid_t pid_ = -1;
};

// --- the engine -------------------------------------------------------------------

// Runs the main loop until `done` holds or `seconds` have passed.
template <typename Done>
bool run_until(Done done, double seconds = 10) {
    // Deadline in microseconds on the monotonic clock. The default of 10 seconds gives now +
    // 10,000,000.
    const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(seconds * G_USEC_PER_SEC);
    while (!done()) {
        if (g_get_monotonic_time() > deadline) return false;
        // Non-blocking iteration plus a 1 ms sleep: the loop polls `done` between events instead
        // of blocking on the main context.
        g_main_context_iteration(nullptr, FALSE);
        g_usleep(1000);
    }
    return true;
}

// Answers the embedded-page scheme from the program's table, as the shell does.
void serve_embedded_page(WebKitURISchemeRequest* request, gpointer) {
    // A null path is passed on as an empty one. The page load below uses an empty path and relies
    // on serve_asset's rules to answer it with the page.
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto served = qv::shell::serve_asset(qv::config::program_asset_table(), path ? path : "");
    if (!served) {
        // The text from serve_asset becomes the load error's message, which keeps the reason a
        // path was refused visible in the engine.
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_bytes_new copies the data, so the stream stays valid after `served` is destroyed when the
    // function returns.
    GBytes* bytes = g_bytes_new(served->bytes.data(), served->bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(served->bytes.size()),
                                     served->content_type.c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// Chooses the scripts load() injects ahead of the page. shell_scripts_without_transport deletes
// the transport the harness installed. no_global_object skips the first global API script.
// global_object_without_core does the same but first puts an empty window.shell_api_global in
// place.
enum class Bridge {
    shell_scripts,
    shell_and_plugin_scripts,
    shell_scripts_without_transport,
    no_global_object,
    global_object_without_core,
};

// Each test builds its own window and view. All views share one web context for the whole suite.
class OfflinePage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // An ephemeral context keeps no website data on disk, so nothing stored by one test
        // outlives the process. The scheme handler is registered once, here, rather than per test.
        context_ = webkit_web_context_new_ephemeral();
        webkit_web_context_register_uri_scheme(context_, std::string(qv::shell::app_asset_scheme).c_str(),
                                               serve_embedded_page, nullptr, nullptr);
    }

    void TearDown() override {
        // Destroying the window also destroys the view it contains. The appearance is reset so the
        // next test starts light whatever this one set.
        if (window_) gtk_widget_destroy(window_);
        set_dark_appearance(false);
    }

    void load(Bridge bridge) {
        WebKitUserContentManager* scripts = webkit_user_content_manager_new();
        add_script(scripts, source_text("tests/e2e/offline_page_harness.js"));
        if (bridge == Bridge::global_object_without_core) add_script(scripts, "window.shell_api_global = {};");
        if (bridge == Bridge::shell_scripts_without_transport) add_script(scripts, "delete window.__QV_IPC__;");
        const bool without_core = bridge == Bridge::no_global_object || bridge == Bridge::global_object_without_core;
        for (std::string_view script : qv::shell::global_api_scripts().scripts) {
            // The first global API script is left out, and every later one is still added. The
            // plugin scripts then run without it, which
            // WithoutTheCoreScriptThePluginScriptsAddNothing checks.
            if (without_core && script == qv::shell::global_api_scripts().scripts.front()) continue;
            add_script(scripts, std::string(script));
        }
        if (bridge == Bridge::shell_and_plugin_scripts) {
            add_script(scripts, std::string(qv::shell::opener_page_script()));
            add_script(scripts, std::string(qv::shell::notification_page_script()));
        }
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                             "user-content-manager", scripts, nullptr));
        // The view holds its own reference to the content manager, so this one can be dropped.
        g_object_unref(scripts);
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 900, 640);
        gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
        gtk_widget_show_all(window_);

        bool finished = false;
        // The unary + turns the capture-less lambda into the plain function pointer G_CALLBACK
        // needs. `finished` arrives through the user data instead.
        const gulong handler = g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer done) {
            if (e == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
        }), &finished);
        // The local origin itself, with an empty path, as the offline window opens it.
        webkit_web_view_load_uri(view_, (std::string(qv::shell::app_asset_scheme) + "://localhost").c_str());
        ASSERT_TRUE(run_until([&] { return finished; }));
        // The handler points at the local `finished`, so it is disconnected before load returns.
        g_signal_handler_disconnect(view_, handler);
        // Waiting for the image to finish decoding makes its natural size, the layout and the
        // screenshots stable before a test looks at them.
        ASSERT_TRUE(run_until([&] { return js("document.querySelector('.mark').complete") == "true"; }));
    }

    static void add_script(WebKitUserContentManager* scripts, const std::string& source) {
        // Top frame only, at document start: each script runs before the page's own script, in the
        // order added.
        WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(scripts, script);
        webkit_user_script_unref(script);
    }

    // The JSON text of the expression's value ("undefined" for none).
    std::string js(const std::string& expression) {
        // Shared with the completion callback through the user-data pointer. It lives on this
        // stack frame, which stays until the first run_until sees `done`.
        struct Outcome {
            bool done = false;
            std::string json;
        } outcome;
        // Length -1 means the expression is nul-terminated. The nulls are no world name, no source
        // URI and no cancellable.
        webkit_web_view_evaluate_javascript(
            view_, expression.c_str(), -1, nullptr, nullptr, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                auto* out = static_cast<Outcome*>(data);
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                if (value == nullptr) {
                    // Evaluation errors come back as text starting with "error: ", so a failed
                    // expression shows up as a mismatch in the test output.
                    out->json = std::string("error: ") + (error ? error->message : "?");
                    if (error) g_error_free(error);
                } else {
                    // undefined has no JSON form, so it is reported as the word "undefined". Every
                    // other value becomes its JSON text, so strings keep their quotes, for example
                    // "\"\"" for an empty status.
                    char* json = jsc_value_is_undefined(value) ? nullptr : jsc_value_to_json(value, 0);
                    out->json = json ? json : "undefined";
                    g_free(json);
                    g_object_unref(value);
                }
                out->done = true;
            },
            &outcome);
        run_until([&] { return outcome.done; });
        // Let the promise reactions the expression started run before the next look.
        run_until([] { return !g_main_context_pending(nullptr); }, 0.2);
        return outcome.json;
    }

    // These helpers return JSON text. status() yields a quoted string and button_disabled() yields
    // "true" or "false".
    std::string status() { return js("document.getElementById('status').textContent"); }
    std::string button_disabled() { return js("document.getElementById('retry').disabled"); }
    // [command, args] of the first call the transport received.
    std::string first_call() {
        return js("[window.__offline_test__.calls[0].command, window.__offline_test__.calls[0].args]");
    }
    std::string call_count() { return js("window.__offline_test__.calls.length"); }
    void advance(int ms) { js("window.__offline_test__.advance(" + std::to_string(ms) + ")"); }
    void click() { js("document.getElementById('retry').click()"); }
    std::string style(const std::string& selector, const std::string& property) {
        // The selector and property are pasted into the expression unquoted, so the selector must
        // not contain a single quote.
        return js("getComputedStyle(document.querySelector('" + selector + "'))." + property);
    }

    static void set_dark_appearance(bool dark) {
        // The page's colours follow this setting while it is shown, as
        // FollowsTheLightAndDarkAppearance checks.
        g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    }

    // Saves what the view shows and answers the colours at `points` (CSS
    // pixels of the view), as "#rrggbb".
    std::vector<std::string> screenshot(const std::string& name, const std::vector<std::pair<int, int>>& points) {
        cairo_surface_t* surface = nullptr;
        webkit_web_view_get_snapshot(
            view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
            +[](GObject* source, GAsyncResult* result, gpointer data) {
                *static_cast<cairo_surface_t**>(data) =
                    webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            },
            &surface);
        // The snapshot arrives asynchronously. A timeout records a failure and gives an empty list
        // instead of reading pixels.
        EXPECT_TRUE(run_until([&] { return surface != nullptr; }));
        if (surface == nullptr) return {};
        // The PNG is kept in QV_E2E_OUTPUT_DIR under `name`, so it can be looked at after the run.
        const std::string path = std::string(QV_E2E_OUTPUT_DIR) + "/" + name;
        EXPECT_EQ(cairo_surface_write_to_png(surface, path.c_str()), CAIRO_STATUS_SUCCESS) << path;

        // Flushing makes sure pending drawing reaches the memory read below.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        std::vector<std::string> colours;
        for (const auto& [x, y] : points) {
            // CAIRO_FORMAT_ARGB32 / RGB24: one native-endian 32-bit word per pixel.
            std::uint32_t word = 0;
            // Rows are `stride` bytes apart and pixels 4 bytes wide. The point (5, 5) therefore
            // starts at 5 * stride + 20.
            std::memcpy(&word, data + y * stride + x * 4, sizeof word);
            char text[8];
            // The low 24 bits of the word hold red, green and blue, which drops alpha. A word of
            // 0xffff5251 prints as "#ff5251".
            std::snprintf(text, sizeof text, "#%06x", word & 0xffffffu);
            colours.emplace_back(text);
        }
        // The surface is destroyed only after the pixels have been read from it.
        cairo_surface_destroy(surface);
        return colours;
    }

    // A point inside the element near its left edge, half-way down, in view
    // pixels: clear of its text.
    std::pair<int, int> inside_of(const std::string& selector) {
        // Six pixels in from the left edge and half-way down lands on the element's own background
        // rather than its text. std::stoi reads the JSON number text.
        const std::string x = js("Math.round(document.querySelector('" + selector +
                                 "').getBoundingClientRect().left + 6)");
        const std::string y = js("Math.round((r => r.top + r.height / 2)(document.querySelector('" + selector +
                                 "').getBoundingClientRect()))");
        return {std::stoi(x), std::stoi(y)};
    }

    // Shared by every test and set once in SetUpTestSuite.
    static inline WebKitWebContext* context_ = nullptr;
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

// Kept as JSON texts with their quotes so they compare directly with what js() returns.
const std::string connecting = "\"A ligar\u2026\"";
const std::string still_offline = "\"Ainda sem ligação.\"";
const std::string no_bridge = "\"IPC indisponível\"";

// Checks the page's markup and texts as served through the scheme. The last two lines show that
// the shell's scripts hide the transport yet still provide core.invoke.
TEST_F(OfflinePage, ShowsItsTextsAndStructure) {
    load(Bridge::shell_scripts);
    EXPECT_EQ(js("document.title"), "\"Quorvanta\"");
    EXPECT_EQ(js("document.documentElement.lang"), "\"pt-PT\"");
    EXPECT_EQ(js("document.getElementById('title').textContent"), "\"Sem ligação à Quorvanta\"");
    EXPECT_EQ(js("document.getElementById('body').firstChild.textContent"),
              "\"Verifique a sua ligação à internet e tente novamente. \"");
    EXPECT_EQ(js("document.querySelector('#body > span[lang=en]').textContent"),
              "\"No connection. Check your network and retry.\"");
    EXPECT_EQ(js("document.getElementById('retry').textContent"), "\"Tentar novamente\"");
    EXPECT_EQ(js("document.getElementById('retry').type"), "\"button\"");
    EXPECT_EQ(js("[document.querySelector('main').className, document.querySelector('main').getAttribute('role'),"
                 " document.querySelector('main').getAttribute('aria-live')]"),
              "[\"card\",\"status\",\"polite\"]");
    EXPECT_EQ(js("document.getElementById('status').className"), "\"status\"");
    EXPECT_EQ(js("[...document.querySelector('main').children].map(e => e.tagName).join()"), "\"IMG,H1,P,BUTTON,DIV\"");
    EXPECT_EQ(js("document.scripts.length"), "1");
    // The image comes from the table through the scheme, at 192 x 192, drawn at 56 x 56.
    EXPECT_EQ(js("[document.querySelector('.mark').naturalWidth, document.querySelector('.mark').naturalHeight]"),
              "[192,192]");
    EXPECT_EQ(js("document.querySelector('.mark').alt"), "\"\"");
    EXPECT_EQ(style(".mark", "width"), "\"56px\"");
    EXPECT_EQ(style(".card", "width"), "\"420px\"");
    // The page defines no global names of its own and cannot reach the transport.
    EXPECT_EQ(js("typeof window.__QV_IPC__"), "\"undefined\"");
    EXPECT_EQ(js("typeof window.shell_api_global.core.invoke"), "\"function\"");
}

TEST_F(OfflinePage, WaitsFifteenSecondsThenAttemptsAndRetriesAfterAFalseResult) {
    load(Bridge::shell_scripts);
    EXPECT_EQ(status(), "\"\"");
    EXPECT_EQ(button_disabled(), "false");
    // One repeating timer with a 15,000 ms period is set at load.
    EXPECT_EQ(js("window.__offline_test__.timerPeriods()"), "[15000]");

    // Timeline from load at 0: nothing at 14,999 ms, and the first attempt at 15,000.
    advance(14999);
    EXPECT_EQ(call_count(), "0") << "nothing is attempted at load";
    advance(1);
    ASSERT_EQ(call_count(), "1");
    EXPECT_EQ(first_call(), "[\"desktop_reload_remote\",{}]");
    EXPECT_EQ(status(), connecting);
    EXPECT_EQ(button_disabled(), "true");

    // A tick while the attempt runs does nothing and queues nothing.
    advance(15000);
    EXPECT_EQ(call_count(), "1");

    // The attempt ends one second before the next tick: the next one comes then.
    advance(14000);
    js("window.__offline_test__.resolve(0, false)");
    EXPECT_EQ(status(), still_offline);
    EXPECT_EQ(button_disabled(), "false");
    EXPECT_EQ(call_count(), "1");
    advance(1000);
    EXPECT_EQ(call_count(), "2");
    EXPECT_EQ(status(), connecting);

    // Any value that counts as false is a false result.
    js("window.__offline_test__.resolve(1, null)");
    EXPECT_EQ(status(), still_offline);
    EXPECT_EQ(button_disabled(), "false");
}

TEST_F(OfflinePage, RejectionIsHandledLikeFalseAndItsTextIsNotShown) {
    load(Bridge::shell_scripts);
    click();
    ASSERT_EQ(call_count(), "1");
    EXPECT_EQ(status(), connecting);
    EXPECT_EQ(button_disabled(), "true");
    // The button is disabled during the attempt, so this click sends nothing.
    click();
    EXPECT_EQ(call_count(), "1") << "a disabled button delivers no clicks";

    // The rejection text contains markup. The status must show the page's own text and create no
    // element from it.
    js("window.__offline_test__.reject(0, '<b id=injected>Command desktop_reload_remote not allowed by ACL</b>')");
    EXPECT_EQ(status(), still_offline);
    EXPECT_EQ(button_disabled(), "false");
    EXPECT_EQ(js("document.getElementById('status').children.length"), "0") << "status text is plain text";
    EXPECT_EQ(js("document.getElementById('injected')"), "null");

    // The native side's error never reaches the page: the status stays ours.
    click();
    js("window.__offline_test__.reject(1, {message: 'boom'})");
    EXPECT_EQ(status(), still_offline);
    // What a person sees: the light page, the card, the accent button.
    const auto light = screenshot("offline_page_light.png", {{5, 5}, inside_of(".card"), inside_of("#retry")});
    EXPECT_EQ(light, (std::vector<std::string>{"#f6f6f7", "#ffffff", "#ff5251"}));
}

TEST_F(OfflinePage, TrueResultLeavesThePageAttemptingAndStopsFurtherAttempts) {
    load(Bridge::shell_scripts);
    // After a true result, neither 60 more seconds of ticks nor a click sends a second call.
    advance(15000);
    js("window.__offline_test__.resolve(0, true)");
    EXPECT_EQ(status(), connecting);
    EXPECT_EQ(button_disabled(), "true");
    advance(60000);
    click();
    EXPECT_EQ(call_count(), "1");
}

// Runs the same test for both Bridge values given at INSTANTIATE_TEST_SUITE_P.
class OfflinePageWithoutBridge : public OfflinePage, public ::testing::WithParamInterface<Bridge> {};

TEST_P(OfflinePageWithoutBridge, SaysSoOnEveryClickAndTickAndSendsNothing) {
    load(GetParam());
    advance(14999);
    EXPECT_EQ(status(), "\"\"") << "nothing changes before the first click or tick";
    advance(1);
    EXPECT_EQ(status(), no_bridge);
    EXPECT_EQ(button_disabled(), "false");
    // The status is cleared by hand so that the click can be seen to set it again.
    js("document.getElementById('status').textContent = ''");
    click();
    EXPECT_EQ(status(), no_bridge);
    advance(15000);
    EXPECT_EQ(status(), no_bridge);
    EXPECT_EQ(button_disabled(), "false");
    EXPECT_EQ(call_count(), "0");
}

// The lambda names each instance after its Bridge value, so a failure reports which bridge was
// missing.
INSTANTIATE_TEST_SUITE_P(Missing, OfflinePageWithoutBridge,
                         ::testing::Values(Bridge::no_global_object, Bridge::global_object_without_core),
                         [](const ::testing::TestParamInfo<Bridge>& param) {
                             return param.param == Bridge::no_global_object ? "no_global_object"
                                                                            : "global_object_without_core";
                         });

TEST_F(OfflinePage, WithoutTheShellsTransportInvokeRejects) {
    load(Bridge::shell_scripts_without_transport);
    // With the transport deleted, invoke still exists but rejects with a fixed text.
    js("window.shell_api_global.core.invoke('desktop_info').catch(e => { window.rejectedWith = e; })");
    EXPECT_EQ(js("window.rejectedWith"), "\"page bridge unavailable\"");
    click();
    EXPECT_EQ(status(), still_offline) << "the page takes the rejection like any other";
    EXPECT_EQ(button_disabled(), "false");
}

TEST_F(OfflinePage, WithoutTheCoreScriptThePluginScriptsAddNothing) {
    load(Bridge::no_global_object);
    EXPECT_EQ(js("typeof window.shell_api_global"), "\"undefined\"");
}

TEST_F(OfflinePage, PluginMembersAreReadOnlyAndCallNothingWhileLoading) {
    load(Bridge::shell_scripts);
    // The keys of the global object, in the order Object.keys gives them.
    EXPECT_EQ(js("Object.keys(window.shell_api_global)"),
              "[\"core\",\"deepLink\",\"notification\",\"opener\",\"process\",\"updater\"]");
    EXPECT_EQ(call_count(), "0");
    // Both assignments have no effect: the members keep their functions afterwards.
    js("window.shell_api_global.opener = null; window.shell_api_global.core = null");
    EXPECT_EQ(js("typeof window.shell_api_global.opener.openUrl"), "\"function\"");
    EXPECT_EQ(js("typeof window.shell_api_global.core.invoke"), "\"function\"");
    js("window.shell_api_global.deepLink.getCurrent()");
    EXPECT_EQ(first_call(), "[\"plugin:deep-link|get_current\",{}]");
    // invoke rejects with the error text the transport gave.
    js("window.shell_api_global.core.invoke('x').catch(e => { window.rejectedWith = e; });"
       "window.__offline_test__.reject(1, 'Command x not allowed by ACL')");
    EXPECT_EQ(js("window.rejectedWith"), "\"Command x not allowed by ACL\"");
}

TEST_F(OfflinePage, FollowsTheLightAndDarkAppearance) {
    load(Bridge::shell_scripts);
    EXPECT_EQ(style("body", "backgroundColor"), "\"rgb(246, 246, 247)\"");
    EXPECT_EQ(style("body", "color"), "\"rgb(28, 28, 30)\"");
    EXPECT_EQ(style(".card", "backgroundColor"), "\"rgb(255, 255, 255)\"");
    EXPECT_EQ(style("p", "color"), "\"rgb(107, 107, 112)\"");
    EXPECT_EQ(style("button", "backgroundColor"), "\"rgb(255, 82, 81)\"");

    // The appearance changes while the page is shown.
    set_dark_appearance(true);
    // The change arrives asynchronously, so this polls the computed style for up to 5 seconds.
    EXPECT_TRUE(run_until([&] { return style("body", "backgroundColor") == "\"rgb(17, 17, 19)\""; }, 5));
    EXPECT_EQ(style("body", "color"), "\"rgb(242, 242, 243)\"");
    EXPECT_EQ(style(".card", "backgroundColor"), "\"rgb(27, 27, 30)\"");
    EXPECT_EQ(style("p", "color"), "\"rgb(154, 154, 161)\"");
    EXPECT_EQ(style(".card", "borderTopColor"), "\"rgba(255, 255, 255, 0.08)\"");
    EXPECT_EQ(style("button", "backgroundColor"), "\"rgb(255, 82, 81)\"");
    // The attempt is started and then failed so that the dark screenshot shows the page after a
    // failed attempt.
    advance(15000);
    js("window.__offline_test__.resolve(0, false)");
    const auto dark = screenshot("offline_page_dark.png", {{5, 5}, inside_of(".card"), inside_of("#retry")});
    EXPECT_EQ(dark, (std::vector<std::string>{"#111113", "#1b1b1e", "#ff5251"}));
}

// The opener plugin's link-click script, on links put into the page. A
// listener added after the script's own records what it decided and keeps
// the page where it is.
struct LinkClick {
    // Names the case in failure messages.
    std::string_view name;
    std::string_view link;      // markup of the link, with id "l"
    std::string_view event;     // MouseEvent options
    std::string_view target_id; // the element clicked
    // True when the opener script is expected to cancel the click and send one open_url call.
    bool handed_over;
};

TEST_F(OfflinePage, OpenerScriptHandsNewWindowLinksToTheSystem) {
    load(Bridge::shell_and_plugin_scripts);
    const LinkClick cases[] = {
        {"blank target", R"(<a id=l href="https://example.org/a" target="_blank">x</a>)", "{button: 0}", "l", true},
        {"ctrl", R"(<a id=l href="http://example.org/a">x</a>)", "{button: 0, ctrlKey: true}", "l", true},
        {"shift", R"(<a id=l href="mailto:someone@example.org">x</a>)", "{button: 0, shiftKey: true}", "l", true},
        {"tel", R"(<a id=l href="tel:+351210000000" target="_blank">x</a>)", "{button: 0}", "l", true},
        {"inner element", R"(<a id=l href="https://example.org/" target="_blank"><b id=inner>x</b></a>)",
         "{button: 0}", "inner", true},
        {"same window", R"(<a id=l href="https://example.org/">x</a>)", "{button: 0}", "l", false},
        {"meta", R"(<a id=l href="https://example.org/" target="_blank">x</a>)", "{button: 0, metaKey: true}", "l",
         false},
        {"alt", R"(<a id=l href="https://example.org/" target="_blank">x</a>)", "{button: 0, altKey: true}", "l",
         false},
        {"middle button", R"(<a id=l href="https://example.org/" target="_blank">x</a>)", "{button: 1}", "l", false},
        {"other scheme", R"(<a id=l href="ftp://example.org/" target="_blank">x</a>)", "{button: 0}", "l", false},
        {"no address", R"(<a id=l target="_blank">x</a>)", "{button: 0}", "l", false},
    };
    // This listener on window runs after the opener script's listener. It records whether the
    // script prevented the default action, and then prevents it itself so that the page does not
    // navigate.
    js("window.clickSeen = []; window.addEventListener('click', e => { window.clickSeen.push(e.defaultPrevented);"
       " e.preventDefault(); }); document.body.insertAdjacentHTML('beforeend', '<div id=links></div>')");
    // The notification script asks for permission once at load, which is why the count starts at
    // 1.
    int calls = 1;  // the notification script's permission question at load
    for (const LinkClick& c : cases) {
        // The link markup is pasted inside single quotes, so no case's markup may contain a single
        // quote. The event bubbles and can be cancelled, with each case's options merged on top.
        js("document.getElementById('links').innerHTML = '" + std::string(c.link) + "';"
           "document.getElementById('" + std::string(c.target_id) + "').dispatchEvent("
           "new MouseEvent('click', Object.assign({bubbles: true, cancelable: true}, " + std::string(c.event) + ")))");
        EXPECT_EQ(js("window.clickSeen[window.clickSeen.length - 1]"), c.handed_over ? "true" : "false") << c.name;
        if (c.handed_over) {
            ++calls;
            // The expected URL is the link's href as the page resolves it, so this compares
            // absolute forms.
            EXPECT_EQ(js("[window.__offline_test__.calls.at(-1).command, window.__offline_test__.calls.at(-1).args.url]"),
                      "[\"plugin:opener|open_url\"," + js("document.getElementById('l').href") + "]")
                << c.name;
        }
        EXPECT_EQ(call_count(), std::to_string(calls)) << c.name;
    }

    // A click the page itself cancelled is left alone.
    js("document.getElementById('links').innerHTML = '<a id=l href=\"https://example.org/\" target=_blank>x</a>';"
       "document.getElementById('l').addEventListener('click', e => e.preventDefault());"
       "document.getElementById('l').dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}))");
    EXPECT_EQ(call_count(), std::to_string(calls));
}

TEST_F(OfflinePage, NotificationScriptReplacesTheWebNotificationApi) {
    load(Bridge::shell_and_plugin_scripts);
    // The permission question the script asks at load is the only call so far.
    ASSERT_EQ(call_count(), "1");
    EXPECT_EQ(first_call(), "[\"plugin:notification|is_permission_granted\",{}]");
    EXPECT_EQ(js("Notification.permission"), "\"default\"");
    js("window.__offline_test__.reject(0, 'Command plugin:notification|is_permission_granted not allowed by ACL')");
    EXPECT_EQ(js("Notification.permission"), "\"default\"") << "a refused question leaves it at default";

    js("new Notification('Ordem 17', {body: 'Concluída'})");
    EXPECT_EQ(js("[window.__offline_test__.calls[1].command, window.__offline_test__.calls[1].args]"),
              "[\"plugin:notification|notify\",{\"title\":\"Ordem 17\",\"body\":\"Concluída\"}]");

    // Both forms of the request get the answer: the callback argument and the returned promise.
    js("Notification.requestPermission(p => { window.viaCallback = p; }).then(p => { window.viaPromise = p; })");
    EXPECT_EQ(js("window.__offline_test__.calls[2].command"), "\"plugin:notification|request_permission\"");
    // Index 2 is the request_permission call.
    js("window.__offline_test__.resolve(2, 'granted')");
    EXPECT_EQ(js("[Notification.permission, window.viaCallback, window.viaPromise]"),
              "[\"granted\",\"granted\",\"granted\"]");
}

}  // namespace

// gtest parses its flags first. The display is started and DISPLAY set before gtk_init, which
// opens the display. GDK_BACKEND=x11 makes GTK use that X display, and NO_AT_BRIDGE=1 turns off
// GTK's accessibility bridge.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    VirtualDisplay display;
    if (!display.start()) {
        std::fprintf(stderr, "offline page test: cannot start Xvfb\n");
        // Without a display no test can run, so the program ends with status 1.
        return 1;
    }
    setenv("GDK_BACKEND", "x11", 1);
    setenv("NO_AT_BRIDGE", "1", 1);
    gtk_init(nullptr, nullptr);
    return RUN_ALL_TESTS();
}
