// The test variant's extra CA for the web view.
//
// The network process checks servers against the system's trust only, and
// WebKitGTK has no way to add a CA to it. So the test variant (and only it:
// the context's extra CA file is empty in release builds) verifies a server's
// chain against the extra CA, for the server's host, itself, and allows a
// certificate that verifies for that host:
// - for the service origin, before the first page loads: the shell connects
//   to it once and checks what it presents (a load that fails on the
//   certificate is sometimes reported only as cancelled, so answering the
//   failure alone is not enough);
// - for any other host, when a top-level load fails on its certificate; the
//   page is then loaded again.
// Nothing else is ever accepted: TLS stays verified.
// Can go when WebKitGTK lets a program add a CA to the network session.

#include <future>
#include <memory>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "base/url/url.h"
#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {

// Loaded once: the context, and with it the file's name, is made once per
// process.
GTlsDatabase* extra_ca_database(const NetworkSettings& settings) {
    static GTlsDatabase* database = [&settings] {
        GError* error = nullptr;
        GTlsDatabase* loaded = g_tls_file_database_new(settings.extra_ca_file.c_str(), &error);
        if (!loaded) g_clear_error(&error);  // no CA: no extra trust
        return loaded;
    }();
    return database;
}

bool chain_verifies_for(GTlsDatabase* database, GTlsCertificate* certificate, const Url& url) {
    auto host = url.host();
    if (!database || !host) return false;
    GSocketConnectable* identity = g_network_address_new(std::string(*host).c_str(), url.effective_port().value_or(443));
    GError* error = nullptr;
    GTlsCertificateFlags flags =
        g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER, identity,
                                    nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, &error);
    g_object_unref(identity);
    if (error) {
        g_clear_error(&error);
        return false;
    }
    return flags == 0;
}

// Once the engine has finished with the failed load: a load started inside
// the failure's own signal is cancelled by it.
void load_again_later(WebKitWebView* view, const char* uri) {
    struct Reload {
        WebKitWebView* view = nullptr;
        std::string uri;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* reload = static_cast<Reload*>(data);
            webkit_web_view_load_uri(reload->view, reload->uri.c_str());
            return G_SOURCE_REMOVE;
        },
        new Reload{WEBKIT_WEB_VIEW(g_object_ref(view)), uri},
        [](gpointer data) {
            auto* reload = static_cast<Reload*>(data);
            g_object_unref(reload->view);
            delete reload;
        });
}

// The certificate `url`'s server presents, when it verifies against the extra
// CA for that host; null otherwise.
GTlsCertificate* verified_server_certificate(GTlsDatabase* database, const Url& url) {
    auto host = url.host();
    if (!database || !host) return nullptr;
    const std::string name(*host);
    const guint16 port = url.effective_port().value_or(443);
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_timeout(client, 5);
    GError* error = nullptr;
    GSocketConnection* connection = g_socket_client_connect_to_host(client, name.c_str(), port, nullptr, &error);
    g_object_unref(client);
    if (!connection) {
        g_clear_error(&error);
        return nullptr;
    }
    GSocketConnectable* identity = g_network_address_new(name.c_str(), port);
    GIOStream* tls = g_tls_client_connection_new(G_IO_STREAM(connection), identity, &error);
    g_object_unref(identity);
    GTlsCertificate* certificate = nullptr;
    if (tls) {
        g_tls_connection_set_database(G_TLS_CONNECTION(tls), database);
        if (g_tls_connection_handshake(G_TLS_CONNECTION(tls), nullptr, &error)) {
            certificate = g_tls_connection_get_peer_certificate(G_TLS_CONNECTION(tls));
            if (certificate) g_object_ref(certificate);
        }
        g_io_stream_close(tls, nullptr, nullptr);
        g_object_unref(tls);
    }
    g_clear_error(&error);
    g_object_unref(connection);
    return certificate;
}

// The service's certificate as checked ahead, on a thread of its own; not
// valid when no check was started. Main thread only.
std::shared_future<GTlsCertificate*>& service_certificate_ahead() {
    static std::shared_future<GTlsCertificate*> ahead;
    return ahead;
}

gboolean on_tls_errors(WebKitWebView* view, const char* failing_uri, GTlsCertificate* certificate,
                       GTlsCertificateFlags /*errors*/, gpointer data) {
    const auto& settings = *static_cast<const NetworkSettings*>(data);
    // Certificates already allowed for a host: a second failure with one of
    // them is a real one, and is not answered with another load.
    static std::set<std::pair<std::string, std::string>> allowed;
    Result<Url> url = Url::parse(failing_uri ? failing_uri : "");
    if (!url || url->scheme() != "https" || !url->host()) return FALSE;
    std::string host(*url->host());
    gchar* pem = nullptr;
    g_object_get(certificate, "certificate-pem", &pem, nullptr);
    std::pair<std::string, std::string> key{host, pem ? pem : ""};
    g_free(pem);
    if (allowed.contains(key) || !chain_verifies_for(extra_ca_database(settings), certificate, *url)) return FALSE;
    allowed.insert(std::move(key));
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, host.c_str());
    load_again_later(view, failing_uri);
    return TRUE;
}

}  // namespace

void check_extra_ca_ahead(const NetworkSettings& settings) {
    if (settings.extra_ca_file.empty() || service_certificate_ahead().valid()) return;
    if (!settings.service_base_url || !settings.service_base_url->host()) return;
    const Url& service = *settings.service_base_url;
    auto promise = std::make_shared<std::promise<GTlsCertificate*>>();
    std::shared_future<GTlsCertificate*> answer = promise->get_future().share();
    try {
        // Detached: a server that never answers holds up no one but the
        // first load, and that only for the socket's timeout.
        std::thread([promise, database = extra_ca_database(settings), url = service] {
            promise->set_value(verified_server_certificate(database, url));
        }).detach();
    } catch (const std::system_error&) {
        return;  // checked when the first load needs it
    }
    service_certificate_ahead() = std::move(answer);
}

void trust_extra_ca(WebKitWebContext* context, const NetworkSettings& settings) {
    static bool service_trusted = false;  // main thread only
    if (service_trusted || settings.extra_ca_file.empty()) return;
    if (!settings.service_base_url || !settings.service_base_url->host()) return;
    const Url& service = *settings.service_base_url;
    GTlsCertificate* certificate = nullptr;
    if (auto& ahead = service_certificate_ahead(); ahead.valid()) {
        certificate = ahead.get();
        ahead = {};  // taken; a later call checks again
    } else {
        certificate = verified_server_certificate(extra_ca_database(settings), service);
    }
    if (certificate) {
        webkit_web_context_allow_tls_certificate_for_host(context, certificate, std::string(*service.host()).c_str());
        g_object_unref(certificate);
        service_trusted = true;
    }
}

void trust_extra_ca(WebKitWebView* view, const NetworkSettings& settings) {
    if (settings.extra_ca_file.empty()) return;
    // The settings belong to the context, which outlives every view.
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors),
                     const_cast<NetworkSettings*>(&settings));
}

}  // namespace qv::shell::gtk
