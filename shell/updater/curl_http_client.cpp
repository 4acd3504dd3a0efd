/*
 * Implements HttpClient on libcurl. Each get() uses a new easy handle with HTTP(S)-only redirects
 * and verified TLS. The header and body callbacks share one Transfer, and each status line resets
 * its ResponseState, so after curl_easy_perform it describes only the last response of a redirect
 * chain. A transfer error is returned as a failure unless a final, non-redirect response's headers
 * had already arrived; in that case the response comes back with body_error set. An optional extra
 * PEM file is appended to the system bundle and handed to libcurl in memory.
 */
#include <curl/curl.h>

#include <charconv>
#include <fstream>
#include <mutex>
#include <sstream>

#include "shell/updater/http_client.h"

namespace qv::shell::updater {

namespace {

// call_once runs the global init once per process, even when clients are built on several threads
// at the same time.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reads the whole file in binary. Returns nullopt only when it cannot be opened.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Header lines arrive with a trailing CRLF, so the end also drops '\r' and '\n'. The start drops
// only spaces and tabs.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// Only `s` is lowered, and only ASCII letters, so `prefix` must be written in lower case.
bool starts_with_ignoring_case(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

// What arrives for the latest response of a transfer (redirects and interim
// responses start a new one).
struct ResponseState {
    // Stays 0 until a status line has been parsed.
    long status = 0;
    // Set by the blank line that ends a response's headers.
    bool headers_done = false;
    std::optional<std::uint64_t> content_length;
    std::string body;

    bool success_status() const { return status >= 200 && status <= 299; }
};

struct Transfer {
    const BodyChunkObserver* on_chunk = nullptr;
    ResponseState response;
};

// libcurl calls this once for each header line, including status lines and the closing blank line.
// For "HTTP/1.1 301 Moved\r\n" the three characters after the first space give 301, and "HTTP/2
// 200 \r\n" gives 200. Each status line clears the earlier response's fields and body.
size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& t = static_cast<Transfer*>(user)->response;
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        t = ResponseState{};
        size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            std::string_view code = line.substr(space + 1, 3);
            std::from_chars(code.data(), code.data() + code.size(), t.status);
        }
    } else if (trim(line).empty()) {
        t.headers_done = true;
    } else if (starts_with_ignoring_case(line, "content-length:")) {
        // "Content-Length: 1234\r\n" becomes "1234" after the 15-character name is skipped. A
        // value such as "12ab" fails the end check, so the field stays unset.
        std::string_view value = trim(line.substr(15));
        std::uint64_t length = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec == std::errc() && end == value.data() + value.size() && !value.empty()) t.content_length = length;
    }
    // Returning any count other than the one received makes libcurl abort the transfer.
    return size * count;
}

// The body is stored whatever the status is, but the observer hears only about pieces of a 2xx
// response.
size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    auto& t = transfer.response;
    const size_t length = size * count;
    t.body.append(data, length);
    if (t.success_status() && transfer.on_chunk && *transfer.on_chunk) (*transfer.on_chunk)(length, t.content_length);
    return length;
}

class CurlHttpClient final : public HttpClient {
public:
    explicit CurlHttpClient(HttpClientOptions options) : options_(std::move(options)) { init_curl_once(); }

    Result<HttpResponse> get(const HttpRequest& request, const BodyChunkObserver& on_chunk) override {
        // The handle is cleaned up on every return path.
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) return fail("could not create an HTTP client");
        CURL* h = curl.get();

        // CURL_BLOB_NOCOPY makes libcurl read this memory in place, so the string must live until
        // curl_easy_perform has finished.
        std::string ca_bundle;
        if (!options_.extra_ca_file.empty()) {
            auto bundle = trusted_bundle(h);
            if (!bundle) return std::move(bundle).take_error();
            ca_bundle = std::move(*bundle);
            curl_blob blob{ca_bundle.data(), ca_bundle.size(), CURL_BLOB_NOCOPY};
            curl_easy_setopt(h, CURLOPT_CAINFO_BLOB, &blob);
        }

        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
        headers.reset(curl_slist_append(headers.release(), ("Accept: " + request.accept).c_str()));

        Transfer transfer;
        transfer.on_chunk = &on_chunk;
        char error_text[CURL_ERROR_SIZE] = {};
        curl_easy_setopt(h, CURLOPT_URL, request.url.href().c_str());
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
        // Both the first request and every redirect are limited to http and https.
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(options_.max_redirects));
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options_.connect_timeout.count()));
        // With the defaults, a transfer that averages under 1 byte per second for 60 seconds is
        // aborted.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, options_.low_speed_limit);
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options_.low_speed_time.count()));
        // Timeouts then work without signals, which a process with several threads needs.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);

        const CURLcode code = curl_easy_perform(h);
        std::string failure;
        if (code != CURLE_OK) failure = error_text[0] ? std::string(error_text) : curl_easy_strerror(code);

        ResponseState& last = transfer.response;
        // Status 1xx, 3xx, or headers not yet complete do not count as final. A reset after a
        // 200's headers gives a response with body_error, while too many redirects leaves a 3xx
        // last and gives an error.
        const bool final_response = last.headers_done && last.status >= 200 && !(last.status >= 300 && last.status <= 399);
        if (code != CURLE_OK && !final_response)
            return fail("error sending request for url (" + request.url.href() + "): " + failure);

        HttpResponse response;
        response.status = last.status;
        response.body = std::move(last.body);
        response.content_length = last.content_length;
        if (code != CURLE_OK) response.body_error = "error reading a response body: " + failure;
        return response;
    }

private:
    // The system's certificate authorities followed by the extra one.
    Result<std::string> trusted_bundle(CURL* h) const {
        // CURLINFO_CAINFO is libcurl's built-in default bundle path. If it is absent or cannot be
        // read, only the extra file is trusted.
        std::string bundle;
        char* system_file = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_CAINFO, &system_file) == CURLE_OK && system_file) {
            // The newline keeps the system file's last certificate from running into the extra
            // file's first one.
            if (auto text = read_file(system_file)) bundle = std::move(*text) + "\n";
        }
        auto extra = read_file(options_.extra_ca_file);
        if (!extra) return fail("could not read the certificate file " + options_.extra_ca_file);
        return bundle + *extra;
    }

    HttpClientOptions options_;
};

}  // namespace

std::unique_ptr<HttpClient> make_curl_http_client(HttpClientOptions options) {
    return std::make_unique<CurlHttpClient>(std::move(options));
}

}  // namespace qv::shell::updater
