#pragma once
// The updater's view of HTTP: one GET at a time, the body held in memory.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result/result.h"
#include "base/url/url.h"

namespace qv::shell::updater {

struct HttpRequest {
    Url url;
    std::string accept;      // the Accept header's value
    std::string user_agent;
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::optional<std::uint64_t> content_length;  // when the header was a valid number
    std::optional<std::string> body_error;        // the body broke off after the headers
};

// Called for every piece of a 2xx response's body: its length and the
// announced total, if any.
using BodyChunkObserver = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // An error when no final response arrived (name resolution, connection,
    // TLS, too many redirects, time bounds); otherwise the response.
    virtual Result<HttpResponse> get(const HttpRequest& request, const BodyChunkObserver& on_chunk) = 0;
};

struct HttpClientOptions {
    // A PEM file trusted besides the system's certificate authorities; empty
    // for none.
    std::string extra_ca_file;
    int max_redirects = 10;
    // A silent server must not hold every later update cycle.
    std::chrono::seconds connect_timeout{30};
    std::chrono::seconds low_speed_time{60};  // below low_speed_limit for this long fails
    long low_speed_limit = 1;                 // bytes per second
};

// A libcurl client: verified TLS, the environment's proxy settings, redirects
// followed over http and https. A new connection for every client.
std::unique_ptr<HttpClient> make_curl_http_client(HttpClientOptions options);

// The standard reason phrase of a status code ("Not Found").
std::string_view canonical_reason(long status);

}  // namespace qv::shell::updater
