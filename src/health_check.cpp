#include "src/health_check.h"

#include "shell/net/http_client.h"
#include "src/service_origin.h"

namespace qv::program {
namespace {

using Clock = std::chrono::steady_clock;

bool is_redirect_status(long status) { return status >= 300 && status <= 398; }

// One GET of `url` by the health check's rules; its final response head, or
// an error on any failure of the transport.
Result<shell::net::HttpResponse> fetch_head(shell::net::HttpClient& client, const Url& url,
                                            const HealthAgentSettings& settings, Clock::time_point start) {
    // The connect timeout counts from the start of the whole check, over
    // every hop.
    const auto connect_left =
        std::chrono::duration_cast<std::chrono::milliseconds>(start + settings.connect_timeout - Clock::now());
    if (connect_left.count() <= 0) return fail("the connect timeout has passed");
    shell::net::HttpRequest request(url);
    request.schemes = shell::net::AllowedSchemes::http_and_https;
    request.redirects.max_follow = 0;  // followed below, by the health check's own rule
    request.proxy = shell::net::ProxyUse::none;
    request.extra_ca_file = settings.extra_ca_file;
    request.connect_timeout = connect_left;
    request.deadline = start + settings.deadline;
    request.deadline_scope = shell::net::DeadlineScope::after_connection;
    request.body = shell::net::BodyTarget::none;
    return client.get(request);
}

}  // namespace

HealthAgentSettings default_health_agent_settings(const shell::NetworkSettings& network) {
    HealthAgentSettings settings;
    settings.extra_ca_file = network.extra_ca_file;
    return settings;
}

bool check_remote_health(const Url& base, const HealthAgentSettings& settings) {
    auto url = base.join(health_path);
    if (!url) return false;
    const auto client = shell::net::make_http_client();
    const Clock::time_point start = Clock::now();
    Url current = std::move(url).value();
    for (int redirects_followed = 0;;) {
        const auto head = fetch_head(*client, current, settings, start);
        if (!head) return false;
        if (is_redirect_status(head->status)) {
            if (redirects_followed == settings.max_redirects) return false;
            if (head->location) {
                auto next = current.join(*head->location);
                if (!next) return false;
                current = std::move(next).value();
                ++redirects_followed;
                continue;
            }
        }
        return head->status < 500;
    }
}

}  // namespace qv::program
