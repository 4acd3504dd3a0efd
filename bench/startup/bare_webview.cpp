// The floor of the start-up benchmark: the engine alone. One window, one web
// view on the engine's default context, one load, nothing else.
//
//   qv_bench_bare_webview URL [--trust-cert PEM] [--acceleration never]
//
// --trust-cert: the benchmark's service presents a certificate of its own
// test CA; the engine is told to accept exactly that certificate for the
// URL's host, which is what a load of a publicly trusted server costs.

#include <cstdio>
#include <cstring>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {

struct Options {
    const char* url = nullptr;
    const char* trust_cert = nullptr;
    bool acceleration_never = false;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--trust-cert" && i + 1 < argc) {
            options.trust_cert = argv[++i];
        } else if (arg == "--acceleration" && i + 1 < argc) {
            const std::string value = argv[++i];
            if (value != "never" && value != "default") return false;
            options.acceleration_never = value == "never";
        } else if (!options.url && arg.rfind("--", 0) != 0) {
            options.url = argv[i];
        } else {
            return false;
        }
    }
    return options.url != nullptr;
}

void trust_certificate(WebKitWebContext* context, const char* pem_file, const char* url) {
    GError* error = nullptr;
    GTlsCertificate* certificate = g_tls_certificate_new_from_file(pem_file, &error);
    GUri* uri = g_uri_parse(url, G_URI_FLAGS_NONE, nullptr);
    if (certificate && uri && g_uri_get_host(uri)) {
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, g_uri_get_host(uri));
    } else {
        std::fprintf(stderr, "cannot trust %s: %s\n", pem_file, error ? error->message : "no host in the URL");
    }
    if (uri) g_uri_unref(uri);
    if (certificate) g_object_unref(certificate);
    g_clear_error(&error);
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s URL [--trust-cert PEM] [--acceleration never|default]\n", argv[0]);
        return 2;
    }
    WebKitWebContext* context = webkit_web_context_get_default();
    if (options.trust_cert) trust_certificate(context, options.trust_cert, options.url);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1440, 900);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    auto* view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    if (options.acceleration_never) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, options.url);
    gtk_main();
    return 0;
}
