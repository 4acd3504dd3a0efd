#pragma once
// The one HTTP client of the shell and the program: a GET with bounds in time
// and in size, TLS always verified, and every failure as a value. The health
// check and the updater put their own rules on top of it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"
#include "base/url/url.h"

namespace qv::shell::net {

using Clock = std::chrono::steady_clock;

// The schemes a request may use, for its own URL or for a redirect.
enum class AllowedSchemes : std::uint8_t { https, http_and_https };

enum class ProxyUse : std::uint8_t { environment, none };

// What the deadline covers. `after_connection`: the connection step (name
// resolution and TCP) is bounded by the connect timeout alone; a connection
// that stands only after the deadline fails at once, and everything after it
// (TLS, request, response) must end before the deadline.
enum class DeadlineScope : std::uint8_t { whole_transfer, after_connection };

// Where the body of a final 2xx response goes. `none`: the transfer ends as
// soon as the final response head has arrived, whatever its status.
enum class BodyTarget : std::uint8_t { none, memory, file };

struct RedirectRule {
    // How many redirects are followed; 0: a redirect is answered as the final
    // response (with its Location), for the caller to follow by its own rule.
    int max_follow = 0;
    AllowedSchemes schemes = AllowedSchemes::https;
};

// A transfer slower than `bytes_per_second` for `duration` fails.
struct LowSpeedLimit {
    long bytes_per_second = 1;
    std::chrono::seconds duration{60};
};

// Called for every piece of the body kept: its length and the announced total.
using BodyChunkObserver = std::function<void(std::size_t length, std::optional<std::uint64_t> total)>;

inline constexpr std::uint64_t default_max_body_bytes = 4 * 1024 * 1024;

struct HttpRequest {
    explicit HttpRequest(Url to) : url(std::move(to)) {}

    Url url;
    AllowedSchemes schemes = AllowedSchemes::https;
    std::vector<std::string> headers;  // "Name: value", besides Host, User-Agent and Accept
    std::string user_agent;            // empty: the client's own ("libcurl/<version>")
    RedirectRule redirects;
    ProxyUse proxy = ProxyUse::environment;
    // A PEM file trusted besides the system's certificate authorities; empty
    // for none. A file that cannot be read fails the request.
    std::string extra_ca_file;
    // Name resolution and TCP connection of each hop.
    std::chrono::milliseconds connect_timeout{30'000};
    std::optional<Clock::time_point> deadline;
    DeadlineScope deadline_scope = DeadlineScope::whole_transfer;
    std::optional<LowSpeedLimit> low_speed;
    BodyTarget body = BodyTarget::memory;
    // The most body bytes kept; a response that announces more, or sends
    // more, fails its body.
    std::uint64_t max_body_bytes = default_max_body_bytes;
    // BodyTarget::file: created by the request (it must not exist); what is
    // in it after a failure is the caller's to remove.
    std::filesystem::path body_file;
    BodyChunkObserver on_chunk;
};

struct HttpResponse {
    long status = 0;
    std::optional<std::string> location;          // the final response's Location header
    std::optional<std::uint64_t> content_length;  // when the header was a valid number
    std::string body;                             // BodyTarget::memory
    std::uint64_t body_bytes = 0;                 // kept, in memory or in the file
    // The final head arrived but its body did not come whole: it broke off,
    // exceeded its cap or its time.
    std::optional<std::string> body_error;

    bool success() const { return status >= 200 && status <= 299; }
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // An error when no final response head arrived (name resolution,
    // connection, TLS, a scheme or redirect not allowed, time bounds);
    // otherwise the response. Safe to call from any thread.
    virtual Result<HttpResponse> get(const HttpRequest& request) = 0;
};

// The libcurl client: a new connection for every request, HTTP/1.1.
std::shared_ptr<HttpClient> make_http_client();

// The standard reason phrase of a status code ("Not Found").
std::string_view canonical_reason(long status);

}  // namespace qv::shell::net
