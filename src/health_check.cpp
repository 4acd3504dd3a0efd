#include "src/health_check.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <curl/curl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "config/build_settings.h"
#include "src/service_origin.h"

namespace qv::program {
namespace {

using Clock = std::chrono::steady_clock;

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::string_view trim_header_value(std::string_view value) {
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ' ||
                              value.back() == '\t')) {
        value.remove_suffix(1);
    }
    return value;
}

struct ResponseHead {
    long status = 0;
    std::optional<std::string> location;
};

// Collects one response head and stops the transfer where it ends, so that
// a body, however slow, is never awaited.
struct HeadReader {
    CURL* easy = nullptr;
    ResponseHead head;
    bool complete = false;

    static std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
        auto* reader = static_cast<HeadReader*>(user);
        const std::size_t length = size * count;
        const std::string_view line(data, length);
        if (line == "\r\n" || line == "\n") {
            long status = 0;
            curl_easy_getinfo(reader->easy, CURLINFO_RESPONSE_CODE, &status);
            if (status >= 100 && status < 200) {
                reader->head = {};  // an interim response; the real head follows
                return length;
            }
            reader->head.status = status;
            reader->complete = true;
            return 0;  // ends the transfer here
        }
        constexpr std::string_view location = "location:";
        if (starts_with_ignoring_case(line, location) && !reader->head.location) {
            reader->head.location = std::string(trim_header_value(line.substr(location.size())));
        }
        return length;
    }

    static std::size_t discard_body(char*, std::size_t size, std::size_t count, void*) { return size * count; }
};

// The client's own User-Agent: the library's name and version.
std::string user_agent() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return std::string("libcurl/") + (info != nullptr && info->version != nullptr ? info->version : "");
}

// The system's roots plus the extra CA, as one PEM bundle; empty when there
// is no extra CA (the library then uses the system's roots by itself).
std::string trusted_roots_pem(CURL* easy, const std::string& extra_ca_file) {
    if (extra_ca_file.empty()) return {};
    std::string extra = read_file(extra_ca_file);
    if (extra.empty()) return {};
    char* system_bundle = nullptr;
    curl_easy_getinfo(easy, CURLINFO_CAINFO, &system_bundle);
    std::string pem = system_bundle != nullptr ? read_file(system_bundle) : std::string();
    pem += "\n";
    pem += extra;
    return pem;
}

// The sockets the library opens for one request, to tell when a TCP
// connection stands: the library's own connect time is stamped only after
// the TLS handshake, which the deadline must already cover.
class SocketWatch {
public:
    static curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
        if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
        const curl_socket_t fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
        if (fd != CURL_SOCKET_BAD) static_cast<SocketWatch*>(user)->sockets_.push_back(fd);
        return fd;
    }

    static int close_socket(void* user, curl_socket_t fd) {
        std::erase(static_cast<SocketWatch*>(user)->sockets_, fd);
        return ::close(fd);
    }

    // A socket has a peer once its connection is established.
    bool connection_stands() {
        for (const curl_socket_t fd : sockets_) {
            if (connected_) break;
            sockaddr_storage peer{};
            socklen_t length = sizeof peer;
            connected_ = ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
        }
        return connected_;
    }

private:
    std::vector<curl_socket_t> sockets_;
    bool connected_ = false;
};

// Asked by the library once the connection stands, before the request is
// sent: a connection that stood only after the deadline ends the request.
struct DeadlineGate {
    Clock::time_point deadline;

    static int before_request(void* user, char*, char*, int, int) {
        const auto* gate = static_cast<const DeadlineGate*>(user);
        return Clock::now() >= gate->deadline ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
    }
};

class HealthAgent {
public:
    explicit HealthAgent(const HealthAgentSettings& settings) : settings_(settings) {}

    // One GET of `url`; its final response head, or none on any failure.
    std::optional<ResponseHead> fetch_head(const Url& url) {
        const auto connect_left =
            std::chrono::duration_cast<std::chrono::milliseconds>(start_ + settings_.connect_timeout - Clock::now());
        if (connect_left.count() <= 0) return std::nullopt;

        SocketWatch sockets;  // outlives the handles, whose cleanup closes the sockets
        EasyHandle easy(curl_easy_init());
        MultiHandle multi(curl_multi_init());
        if (!easy || !multi) return std::nullopt;
        HeadReader reader;
        reader.easy = easy.get();
        if (!configure(easy.get(), url, connect_left, reader, sockets)) return std::nullopt;
        if (curl_multi_add_handle(multi.get(), easy.get()) != CURLM_OK) return std::nullopt;
        std::optional<ResponseHead> head = drive(multi.get(), reader, sockets);
        curl_multi_remove_handle(multi.get(), easy.get());
        return head;
    }

    int redirects_followed = 0;

private:
    bool configure(CURL* easy, const Url& url, std::chrono::milliseconds connect_left, HeadReader& reader,
                   SocketWatch& sockets) {
        bool ok = true;
        auto set = [&](CURLoption option, auto value) { ok = ok && curl_easy_setopt(easy, option, value) == CURLE_OK; };
        set(CURLOPT_URL, url.href().c_str());
        set(CURLOPT_HTTPGET, 1L);
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        set(CURLOPT_PROTOCOLS_STR, "http,https");
        set(CURLOPT_FOLLOWLOCATION, 0L);  // redirects are followed here, by the rule of the health check
        set(CURLOPT_NOSIGNAL, 1L);
        set(CURLOPT_PROXY, "");  // neither the environment's nor the system's proxy
        set(CURLOPT_NOPROXY, "*");
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_left.count()));
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_FORBID_REUSE, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_USERAGENT, user_agent_.c_str());
        set(CURLOPT_HEADERFUNCTION, &HeadReader::on_header_line);
        set(CURLOPT_HEADERDATA, &reader);
        set(CURLOPT_WRITEFUNCTION, &HeadReader::discard_body);
        set(CURLOPT_OPENSOCKETFUNCTION, &SocketWatch::open_socket);
        set(CURLOPT_OPENSOCKETDATA, &sockets);
        set(CURLOPT_CLOSESOCKETFUNCTION, &SocketWatch::close_socket);
        set(CURLOPT_CLOSESOCKETDATA, &sockets);
        set(CURLOPT_PREREQFUNCTION, &DeadlineGate::before_request);
        set(CURLOPT_PREREQDATA, &gate_);
        const std::string roots = trusted_roots_pem(easy, settings_.extra_ca_file);
        if (!roots.empty()) {
            curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_COPY};
            set(CURLOPT_CAINFO_BLOB, &blob);
        }
        return ok;
    }

    // Runs the transfer. The connection step is bounded by the connect
    // timeout alone; once the connection stands, the deadline rules.
    std::optional<ResponseHead> drive(CURLM* multi, const HeadReader& reader, SocketWatch& sockets) {
        const Clock::time_point deadline = gate_.deadline;
        for (;;) {
            int running = 0;
            const CURLMcode code = curl_multi_perform(multi, &running);
            if (reader.complete) return reader.head;
            if (code != CURLM_OK || running == 0) return std::nullopt;
            const Clock::time_point now = Clock::now();
            const bool connected = sockets.connection_stands();
            if (connected && now >= deadline) return std::nullopt;
            auto wait = std::chrono::milliseconds(50);
            if (connected) {
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
            }
            if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
                return std::nullopt;
            }
        }
    }

    const HealthAgentSettings& settings_;
    const Clock::time_point start_ = Clock::now();
    DeadlineGate gate_{start_ + settings_.deadline};
    const std::string user_agent_ = user_agent();
};

bool is_redirect_status(long status) { return status >= 300 && status <= 398; }

}  // namespace

HealthAgentSettings default_health_agent_settings() {
    HealthAgentSettings settings;
    settings.extra_ca_file = std::string(settings::extra_ca_file);
    return settings;
}

bool check_remote_health(const Url& base) { return check_remote_health(base, default_health_agent_settings()); }

bool check_remote_health(const Url& base, const HealthAgentSettings& settings) {
    auto url = base.join(health_path);
    if (!url) return false;
    init_curl_once();
    HealthAgent agent(settings);
    Url current = std::move(url).value();
    for (;;) {
        const std::optional<ResponseHead> head = agent.fetch_head(current);
        if (!head) return false;
        if (is_redirect_status(head->status)) {
            if (agent.redirects_followed == settings.max_redirects) return false;
            if (head->location) {
                auto next = current.join(*head->location);
                if (!next) return false;
                current = std::move(next).value();
                ++agent.redirects_followed;
                continue;
            }
        }
        return head->status < 500;
    }
}

}  // namespace qv::program
