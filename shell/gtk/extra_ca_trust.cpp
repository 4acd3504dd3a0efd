// The test variant's extra CA for the web view.
//
// The network process checks servers against the system's trust only, and
// WebKitGTK has no way to add a CA to it. So the test variant (and only it:
// qv::settings::extra_ca_file is empty in release builds) answers a TLS
// failure by verifying the server's chain against the extra CA, for the
// server's host, itself; a chain that verifies is allowed for that host and
// the page is loaded again. Nothing else is ever accepted: TLS stays verified.

#include <set>
#include <utility>

#include "base/url.h"
#include "config/build_settings.h"
#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {

GTlsDatabase* extra_ca_database() {
    static GTlsDatabase* database = [] {
        std::string file(qv::settings::extra_ca_file);
        GError* error = nullptr;
        GTlsDatabase* loaded = g_tls_file_database_new(file.c_str(), &error);
        if (!loaded) g_clear_error(&error);  // no CA: no extra trust
        return loaded;
    }();
    return database;
}

bool chain_verifies_for(GTlsCertificate* certificate, const Url& url) {
    GTlsDatabase* database = extra_ca_database();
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

gboolean on_tls_errors(WebKitWebView* view, const char* failing_uri, GTlsCertificate* certificate,
                       GTlsCertificateFlags /*errors*/, gpointer /*data*/) {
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
    if (allowed.contains(key) || !chain_verifies_for(certificate, *url)) return FALSE;
    allowed.insert(std::move(key));
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), certificate, host.c_str());
    webkit_web_view_load_uri(view, failing_uri);
    return TRUE;
}

}  // namespace

void trust_extra_ca(WebKitWebView* view) {
    if (qv::settings::extra_ca_file.empty()) return;
    g_signal_connect(view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_errors), nullptr);
}

}  // namespace qv::shell::gtk
