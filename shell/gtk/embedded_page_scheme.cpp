// The embedded-page scheme: requests under app_asset_scheme are answered from
// the AssetTable through the core, with the path rules of serve_asset.

#include "base/url/url.h"
#include "shell/asset_serving.h"
#include "shell/core.h"
#include "shell/gtk/gtk_parts.h"

namespace qv::shell::gtk {

namespace {

constexpr std::string_view local_host = "localhost";

void finish_with_error(WebKitURISchemeRequest* request, const std::string& text) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

void serve_embedded_page_request(WebKitURISchemeRequest* request, gpointer data) {
    auto& core = *static_cast<Core*>(data);
    Result<Url> url = Url::parse(webkit_uri_scheme_request_get_uri(request));
    if (!url) return finish_with_error(request, "asset not found: " + url.error());
    Result<ServedAsset> asset = core.serve_scheme_request(url->path());
    if (!asset) return finish_with_error(request, asset.error());

    auto* bytes = new std::vector<std::uint8_t>(std::move(asset->bytes));
    GBytes* body = g_bytes_new_with_free_func(bytes->data(), bytes->size(),
                                              [](gpointer owned) { delete static_cast<std::vector<std::uint8_t>*>(owned); },
                                              bytes);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(g_bytes_get_size(body)));
    webkit_uri_scheme_response_set_status(response, 200, nullptr);
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(body);
}

}  // namespace

std::string embedded_page_url(std::string_view path) {
    std::string url = std::string(app_asset_scheme) + "://" + std::string(local_host);
    if (!path.empty() && path != "index.html" && path != "/index.html") {
        if (path.front() != '/') url += '/';
        url += path;
    }
    return url;
}

// Local: pages of other schemes can neither load nor frame the embedded
// pages (a foreign page must not hold local content in a window). Secure:
// the embedded pages are a secure context. CORS: they may fetch each other.
void register_embedded_page_scheme(WebKitWebContext* context, Core& core) {
    const std::string scheme(app_asset_scheme);
    webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_embedded_page_request, &core, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_local(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace qv::shell::gtk
