/*
 * Answers a request for an embedded page. The URL path loses one trailing slash, is
 * percent-decoded into lossy UTF-8 and loses one leading slash; then up to four keys are tried
 * against the asset store. The first hit is returned with a content type taken from the key's
 * extension or, failing that, from the file's opening bytes.
 */
#include "shell/asset_serving.h"

#include <array>
#include <optional>
#include <string>

#include "base/text/ascii.h"
#include "base/unicode/unicode.h"
#include "base/url/percent_encode.h"

namespace qv::shell {
namespace {

// Lookup keys always begin with exactly one slash added here; a name that already has one is kept
// as it is.
std::string asset_key(std::string_view name) {
    if (name.starts_with('/')) return std::string(name);
    return "/" + std::string(name);
}

bool starts_with_ignoring_case(std::span<const std::uint8_t> bytes, std::string_view prefix) {
    const std::string_view head(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return text::starts_with_ignoring_ascii_case(head, prefix);
}

// The content type of an embedded file: by its name's extension, else by its
// first bytes.
std::string content_type_of(std::string_view key, std::span<const std::uint8_t> bytes) {
    struct Extension {
        std::string_view suffix;
        std::string_view type;
    };
    static constexpr std::array<Extension, 8> by_extension{{
        {".html", "text/html"},
        {".htm", "text/html"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".json", "application/json"},
        {".ico", "image/x-icon"},
    }};
    // Extensions are matched on the key that was found, not on the requested path, so "/about"
    // served from "/about.html" is typed text/html.
    for (const Extension& e : by_extension) {
        if (text::ends_with_ignoring_ascii_case(key, e.suffix)) return std::string(e.type);
    }
    if (starts_with_ignoring_case(bytes, "\x89PNG\r\n\x1a\n")) return "image/png";
    // Files with no known extension are sniffed; anything unrecognised becomes
    // application/octet-stream.
    if (starts_with_ignoring_case(bytes, "<!doctype html") || starts_with_ignoring_case(bytes, "<html")) {
        return "text/html";
    }
    return "application/octet-stream";
}

}  // namespace

Result<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view url_path) {
    // Only one trailing slash is dropped, so "/docs/" is tried as "/docs", "/docs.html",
    // "/docs/index.html" and finally "/index.html".
    if (url_path.ends_with('/')) url_path.remove_suffix(1);
    std::string p = unicode::lossy_utf8(url::percent_decode(url_path));
    // An empty path, from the root "/" after the trim, means the index page.
    if (p.empty()) {
        p = "index.html";
    } else if (p.starts_with('/')) {
        p.erase(0, 1);
    }

    // The last candidate catches every miss, so the error below arises only when the store has no
    // "/index.html".
    for (const std::string& key : {asset_key(p), asset_key(p + ".html"), asset_key(p + "/index.html"),
                                   std::string("/index.html")}) {
        if (std::optional<std::vector<std::uint8_t>> bytes = assets.get(key)) {
            std::string type = content_type_of(key, *bytes);
            return ServedAsset{std::move(*bytes), std::move(type)};
        }
    }
    return fail("asset not found: " + p);
}

}  // namespace qv::shell
