// The HTTP client on libcurl. Every transfer runs on a multi handle driven
// here, so that the deadline can leave the connection step out when asked,
// and so that a transfer can end as soon as its final response head is in.
// Redirects are followed here, one transfer per hop, so that every hop's
// scheme is checked and no redirect's body is ever read.

#include <curl/curl.h>

#include <algorithm>
#include <optional>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>

#include "base/text/ascii.h"
#include "shell/net/http_client.h"
#include "shell/platform/network_socket.h"
#include "shell/platform/new_file.h"

namespace qv::shell::net {

namespace {

// A CA file is a few hundred KiB at most; this only keeps a wrong path (a
// device, a huge file) from filling memory.
constexpr std::uint64_t max_ca_file_bytes = 16 * 1024 * 1024;

// curl_global_init must run before any handle is made; the once flag lets every client constructor
// call this from any thread while the library sets itself up only on the first call.
void init_curl_once() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Reads the whole file in 64 KiB pieces; returns nullopt when the file cannot be opened or grows
// past max_ca_file_bytes, so a 20 MiB file is dropped after its 257th piece instead of being kept.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    char buffer[64 * 1024];
    // read() fails on the last short piece but still sets gcount, so that tail is kept: a 100 KiB
    // file appends 64 KiB, then 36 KiB, and then stops when gcount is 0.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (text.size() > max_ca_file_bytes) return std::nullopt;
    }
    return text;
}

// The scheme text named in refusal messages.
std::string_view scheme_list(AllowedSchemes schemes) {
    return schemes == AllowedSchemes::https ? "https" : "http,https";
}

// https passes under either rule, http only under http_and_https, and any other scheme never.
bool scheme_allowed(const Url& url, AllowedSchemes schemes) {
    return url.scheme() == "https" || (schemes == AllowedSchemes::http_and_https && url.scheme() == "http");
}

// Redirects that carry a Location to follow: every 3xx but 304, as browsers do.
bool is_followable_redirect(long status) { return status >= 300 && status <= 399 && status != 304; }

// Falls back to a bare "libcurl/" when the library reports no version.
std::string default_user_agent() {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    return std::string("libcurl/") + (info != nullptr && info->version != nullptr ? info->version : "");
}

// The system's certificate authorities followed by the extra one, as one PEM
// bundle; empty when there is no extra CA (the library then uses the
// system's by itself).
Result<std::string> trusted_roots_pem(const std::string& extra_ca_file) {
    // Without an extra file the empty string tells fetch to leave the library's default trust
    // alone.
    if (extra_ca_file.empty()) return std::string();
    auto extra = read_file(extra_ca_file);
    if (!extra) return fail("could not read the certificate file " + extra_ca_file);
    // A throwaway handle, used only to ask where the library's default bundle lives; if it cannot
    // be made, names no bundle, or the bundle cannot be read, the result holds the extra
    // certificates alone.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> probe(curl_easy_init(), curl_easy_cleanup);
    char* system_bundle = nullptr;
    std::string pem;
    if (probe && curl_easy_getinfo(probe.get(), CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle) {
        pem = read_file(system_bundle).value_or(std::string());
    }
    // The newline keeps the extra file's first line off the end of the system bundle when that
    // bundle lacks a final newline.
    pem += "\n";
    pem += *extra;
    return pem;
}

// The sockets the library opens for one transfer, to tell when a TCP
// connection stands: the library's own connect time is stamped only after the
// TLS handshake, which an after-connection deadline must already cover.
class SocketWatch {
public:
    // Only the transfer's own connection sockets are made; any other purpose gets CURL_SOCKET_BAD,
    // which the library takes as a failure to open. Each opened descriptor is recorded so that
    // connection_stands can ask it for a peer.
    static curl_socket_t open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
        if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
        const curl_socket_t fd = platform::open_network_socket(address->family, address->socktype, address->protocol);
        if (fd != CURL_SOCKET_BAD) static_cast<SocketWatch*>(user)->sockets_.push_back(fd);
        return fd;
    }

    // The descriptor is forgotten before it is closed, so a number later reused by some other
    // socket is never asked about.
    static int close_socket(void* user, curl_socket_t fd) {
        std::erase(static_cast<SocketWatch*>(user)->sockets_, fd);
        return platform::close_network_socket(fd);
    }

    // A socket has a peer once its connection is established.
    bool connection_stands() {
        // Once one socket has been seen connected the answer stays true, even after that socket
        // closes; until then every open socket is asked on each call.
        for (const curl_socket_t fd : sockets_) {
            if (connected_) break;
            connected_ = platform::socket_is_connected(fd);
        }
        return connected_;
    }

private:
    // The descriptors open right now for this transfer.
    std::vector<curl_socket_t> sockets_;
    bool connected_ = false;
};

// Asked by the library once the connection stands, before the request is
// sent: a connection that stood only after the deadline ends the request.
struct DeadlineGate {
    // max() lets every request pass when there is no deadline or it covers the whole transfer.
    Clock::time_point deadline = Clock::time_point::max();

    static int before_request(void* user, char*, char*, int, int) {
        const auto* gate = static_cast<const DeadlineGate*>(user);
        // An abort here ends the transfer before anything is sent; with no head complete, fetch
        // then reports the library's error text rather than a timeout.
        return Clock::now() >= gate->deadline ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
    }
};

// One hop: the latest response head as it arrives, and its body where the
// request wants it.
class Hop {
public:
    // Keeps a reference to the request, so the Hop must not outlive it; fetch keeps both on its
    // stack.
    Hop(const HttpRequest& request, bool follows_redirects) : request_(request), follows_(follows_redirects) {}

    // Static entry points for the library's C callbacks: `user` is the Hop given as header and
    // write data, and the count returned tells the library whether to go on.
    static std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
        return static_cast<Hop*>(user)->header_line(std::string_view(data, size * count));
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
        return static_cast<Hop*>(user)->body(std::string_view(data, size * count));
    }

    // Set by fetch right after construction; end_of_head reads the status code through it.
    CURL* easy = nullptr;
    HttpResponse response;
    // True once a final (non-1xx) head has ended; fetch treats its absence as no response at all.
    bool head_complete = false;
    // The transfer was ended here on purpose: at the head, or on a body failure.
    bool stopped_here = false;
    // True only from an accepted final 2xx head until the first body failure; body() ends the
    // transfer on any data that arrives while it is false.
    bool keeping_body = false;

private:
    std::size_t header_line(std::string_view line) {
        // Each status line starts a fresh response, so headers of a 100 Continue or of an earlier
        // head never leak into the final one.
        if (line.starts_with("HTTP/")) {
            response = HttpResponse{};  // an interim response, or the first line
            return line.size();
        }
        // The blank line that ends a head.
        if (text::trim(line, text::http_whitespace).empty()) return end_of_head(line.size());
        // Only the first Location of a head is kept; 9 and 15 are the lengths of the header names
        // with their colon.
        if (text::starts_with_ignoring_ascii_case(line, "location:") && !response.location) {
            response.location = std::string(text::trim(line.substr(9), text::http_whitespace));
        } else if (text::starts_with_ignoring_ascii_case(line, "content-length:")) {
            const std::string_view value = text::trim(line.substr(15), text::http_whitespace);
            std::uint64_t length = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
            // Only a whole, non-empty decimal counts: "12abc", an empty value, or a number beyond
            // 64 bits leave content_length empty.
            if (ec == std::errc() && end == value.data() + value.size() && !value.empty())
                response.content_length = length;
        }
        return line.size();
    }

    std::size_t end_of_head(std::size_t length) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        // A 1xx head is interim; returning the full length keeps the transfer going until the real
        // head.
        if (status >= 100 && status < 200) return length;  // the real head follows
        response.status = status;
        head_complete = true;
        const bool to_follow = follows_ && is_followable_redirect(status) && response.location;
        // A redirect to follow, a request wanting no body, or any non-2xx status ends the transfer
        // at its head, so no such body is ever read; a 404, for example, returns here with
        // body_bytes 0.
        if (to_follow || request_.body == BodyTarget::none || !response.success()) return stop();
        // The announced length is checked before any byte is kept: with the default 4 MiB cap, a
        // Content-Length of 5,000,000 fails the body at once while status and headers are still
        // returned.
        if (response.content_length && *response.content_length > request_.max_body_bytes) {
            return fail_body("the response announces " + std::to_string(*response.content_length) +
                             " bytes, more than the limit of " + std::to_string(request_.max_body_bytes));
        }
        if (request_.body == BodyTarget::file) {
            // Created only once a 2xx head is accepted, so a refused or redirected response never
            // creates the file.
            auto file = platform::NewFile::create(request_.body_file);
            if (!file) return fail_body("could not create " + request_.body_file.string() + ": " + file.error());
            file_ = std::move(*file);
        }
        keeping_body = true;
        return length;
    }

    std::size_t body(std::string_view piece) {
        // Data arriving after a body failure ends the transfer.
        if (!keeping_body) return stop();
        // Both caps are checked against the running total before the piece is kept, so the kept
        // body never exceeds either: with a cap of 10 and 8 bytes kept, a 3-byte piece fails and
        // none of it is kept.
        const std::uint64_t total = response.body_bytes + piece.size();
        if (total > request_.max_body_bytes)
            return fail_body("the response body exceeds the limit of " + std::to_string(request_.max_body_bytes) +
                             " bytes");
        if (response.content_length && total > *response.content_length)
            return fail_body("the response body is longer than its announced " +
                             std::to_string(*response.content_length) + " bytes");
        if (request_.body == BodyTarget::memory) {
            response.body.append(piece);
        } else {
            if (auto written = file_->write_all(piece); !written) {
                return fail_body("could not write " + request_.body_file.string() + ": " + written.error());
            }
        }
        response.body_bytes = total;
        // The observer sees each piece only after it is stored, along with the announced total or
        // nullopt.
        if (request_.on_chunk) request_.on_chunk(piece.size(), response.content_length);
        return piece.size();
    }

    // Any count other than the one given ends the transfer.
    std::size_t stop() {
        // The flag tells drive to clear the library's resulting write error, so an ending chosen
        // here is not reported as a failure.
        stopped_here = true;
        return 0;
    }

    std::size_t fail_body(std::string error) {
        // The error goes into the response rather than failing the call, because the head has
        // already arrived.
        response.body_error = std::move(error);
        keeping_body = false;
        return stop();
    }

    // Borrowed from get's caller and valid only while fetch runs.
    const HttpRequest& request_;
    const bool follows_;
    // Opened only for BodyTarget::file, once a 2xx head is accepted.
    std::optional<platform::NewFile> file_;
};

class CurlHttpClient final : public HttpClient {
public:
    CurlHttpClient() { init_curl_once(); }

    // Builds the trusted roots once for all hops, then runs one fetch per hop; the first hop is
    // checked against request.schemes and every later one against the redirect rule.
    Result<HttpResponse> get(const HttpRequest& request) override {
        auto roots = trusted_roots_pem(request.extra_ca_file);
        if (!roots) return std::move(roots).take_error();
        Url current = request.url;
        for (int followed = 0;; ++followed) {
            const AllowedSchemes schemes = followed == 0 ? request.schemes : request.redirects.schemes;
            if (!scheme_allowed(current, schemes)) {
                return fail("refused to request " + current.href() + ": only " + std::string(scheme_list(schemes)) +
                            " is allowed");
            }
            auto response = fetch(request, current, *roots);
            if (!response) return response;
            // The response is returned as final when following is off, its status is 304 or
            // outside 3xx, or it carries no Location.
            const bool follow = request.redirects.max_follow > 0 && is_followable_redirect(response->status) &&
                                response->location;
            if (!follow) return response;
            // With max_follow 2, hops 0, 1 and 2 are fetched; a third redirect found on hop 2
            // fails instead of being followed.
            if (followed == request.redirects.max_follow) {
                return fail("error following redirects for url (" + request.url.href() + "): more than " +
                            std::to_string(request.redirects.max_follow) + " redirects");
            }
            // A relative Location is resolved against the current hop's URL, not the first
            // request's.
            auto next = current.join(*response->location);
            if (!next) return fail("unusable redirect location `" + *response->location + "`: " + next.error());
            current = std::move(next).value();
        }
    }

private:
    // One transfer to `url`, ending with its final response head (and body).
    static Result<HttpResponse> fetch(const HttpRequest& request, const Url& url, const std::string& roots) {
        // Only a whole-transfer deadline is checked before setup; an after-connection deadline can
        // be judged only once a connection stands.
        if (request.deadline && request.deadline_scope == DeadlineScope::whole_transfer &&
            Clock::now() >= *request.deadline) {
            return fail(timed_out(url));
        }
        SocketWatch sockets;  // outlives the handles, whose cleanup closes the sockets
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(), curl_easy_cleanup);
        std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), curl_multi_cleanup);
        if (!easy || !multi) return fail("could not create an HTTP client");
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(nullptr, curl_slist_free_all);
        for (const auto& header : request.headers) {
            // On failure the list built so far stays owned by `headers` and is freed on return.
            curl_slist* appended = curl_slist_append(headers.get(), header.c_str());
            if (!appended) return fail("could not set up the HTTP request");
            (void)headers.release();
            headers.reset(appended);
        }
        const bool follows = request.redirects.max_follow > 0;
        Hop hop(request, follows);
        hop.easy = easy.get();
        DeadlineGate gate;
        // Only an after-connection deadline arms the gate; otherwise it keeps its max().
        if (request.deadline && request.deadline_scope == DeadlineScope::after_connection) gate.deadline = *request.deadline;
        char error_text[CURL_ERROR_SIZE] = {};
        const std::string user_agent = request.user_agent.empty() ? default_user_agent() : request.user_agent;

        CURL* h = easy.get();
        CURLcode set_code = CURLE_OK;
        // Once one option fails, the rest are skipped and that first failing code is the one
        // reported.
        auto set = [&](CURLoption option, auto value) {
            if (set_code == CURLE_OK) set_code = curl_easy_setopt(h, option, value);
        };
        set(CURLOPT_URL, url.href().c_str());
        set(CURLOPT_HTTPGET, 1L);
        set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
        set(CURLOPT_PROTOCOLS_STR, url.scheme() == "https" ? "https" : "http");
        set(CURLOPT_FOLLOWLOCATION, 0L);  // followed in get(), hop by hop
        set(CURLOPT_NOSIGNAL, 1L);
        // An empty proxy plus a no-proxy of "*" keeps the library from taking a proxy from the
        // environment.
        if (request.proxy == ProxyUse::none) {
            set(CURLOPT_PROXY, "");
            set(CURLOPT_NOPROXY, "*");
        }
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::max<long long>(1, request.connect_timeout.count())));
        if (request.low_speed) {
            set(CURLOPT_LOW_SPEED_LIMIT, request.low_speed->bytes_per_second);
            set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed->duration.count()));
        }
        set(CURLOPT_FRESH_CONNECT, 1L);
        set(CURLOPT_FORBID_REUSE, 1L);
        set(CURLOPT_SSL_VERIFYPEER, 1L);
        set(CURLOPT_SSL_VERIFYHOST, 2L);
        set(CURLOPT_USERAGENT, user_agent.c_str());
        // An empty header list is not set, leaving the library's default headers.
        if (headers) set(CURLOPT_HTTPHEADER, headers.get());
        set(CURLOPT_ERRORBUFFER, error_text);
        set(CURLOPT_HEADERFUNCTION, &Hop::on_header_line);
        set(CURLOPT_HEADERDATA, &hop);
        set(CURLOPT_WRITEFUNCTION, &Hop::on_body);
        set(CURLOPT_WRITEDATA, &hop);
        set(CURLOPT_OPENSOCKETFUNCTION, &SocketWatch::open_socket);
        set(CURLOPT_OPENSOCKETDATA, &sockets);
        set(CURLOPT_CLOSESOCKETFUNCTION, &SocketWatch::close_socket);
        set(CURLOPT_CLOSESOCKETDATA, &sockets);
        set(CURLOPT_PREREQFUNCTION, &DeadlineGate::before_request);
        set(CURLOPT_PREREQDATA, &gate);
        // CURL_BLOB_COPY makes the library keep its own copy of the bundle when the option is set.
        curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_COPY};
        // An empty roots string leaves the library's default trust untouched.
        if (!roots.empty()) set(CURLOPT_CAINFO_BLOB, &blob);
        if (set_code != CURLE_OK)
            return fail(std::string("could not set up the HTTP request: ") + curl_easy_strerror(set_code));
        if (curl_multi_add_handle(multi.get(), h) != CURLM_OK) return fail("could not start the HTTP request");

        // The handle is taken out of the multi handle before the unique_ptrs clean both up on
        // return.
        const Ending ending = drive(multi.get(), hop, sockets, request);
        curl_multi_remove_handle(multi.get(), h);

        // Prefers the library's detailed message from the error buffer, falling back to the text
        // of the ending code.
        auto library_error = [&] {
            return error_text[0] ? std::string(error_text) : std::string(curl_easy_strerror(ending.code));
        };
        // Without a complete final head there is no response: a timeout, a failed multi call or
        // the library's own error becomes the call's error.
        if (!hop.head_complete) {
            if (ending.timed_out) return fail(timed_out(url));
            if (ending.multi_failed) return fail("error sending request for url (" + url.href() + ")");
            return fail("error sending request for url (" + url.href() + "): " + library_error());
        }
        HttpResponse response = std::move(hop.response);
        // A body failure already recorded by Hop wins; otherwise a timeout or library error after
        // a kept head becomes the body error, while status and headers are still returned.
        if (hop.keeping_body && !response.body_error) {
            if (ending.timed_out) response.body_error = "the response body did not arrive before the deadline";
            else if (ending.multi_failed || ending.code != CURLE_OK)
                response.body_error = "error reading a response body: " + library_error();
        }
        return response;
    }

    // How drive ended: `code` is the library's result for the transfer, while timed_out and
    // multi_failed are drive's own verdicts.
    struct Ending {
        CURLcode code = CURLE_OK;
        bool timed_out = false;
        bool multi_failed = false;
    };

    // Alternates curl_multi_perform and curl_multi_poll until the transfer finishes, Hop stops it,
    // the deadline passes, or a multi call fails.
    static Ending drive(CURLM* multi, const Hop& hop, SocketWatch& sockets, const HttpRequest& request) {
        Ending ending;
        for (;;) {
            int running = 0;
            if (curl_multi_perform(multi, &running) != CURLM_OK) {
                ending.multi_failed = true;
                return ending;
            }
            // A stop from Hop is honoured at once, without waiting for the library to count the
            // transfer done; any messages already queued are drained first.
            if (running == 0 || hop.stopped_here) {
                int queued = 0;
                while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                    if (message->msg == CURLMSG_DONE) ending.code = message->data.result;
                }
                if (hop.stopped_here) ending.code = CURLE_OK;  // ended here on purpose
                return ending;
            }
            const Clock::time_point now = Clock::now();
            // Under an after-connection deadline the clock counts only once SocketWatch sees a
            // connected socket; until then the connect timeout alone bounds the wait.
            const bool deadline_runs = request.deadline_scope == DeadlineScope::whole_transfer ||
                                       sockets.connection_stands();
            // Polls wake at least every 1000 ms, or every 50 ms under an after-connection
            // deadline, so the moment a connection stands is noticed soon.
            auto wait = std::chrono::milliseconds(request.deadline_scope == DeadlineScope::whole_transfer ? 1000 : 50);
            if (request.deadline && deadline_runs) {
                if (now >= *request.deadline) {
                    ending.timed_out = true;
                    return ending;
                }
                // The wait never sleeps past the deadline: with 320 ms left, the 1000 ms base
                // becomes a 320 ms poll, and ceil turns 0.4 ms left into 1 ms rather than a busy
                // 0.
                wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*request.deadline - now));
            }
            if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr) != CURLM_OK) {
                ending.multi_failed = true;
                return ending;
            }
        }
    }

    static std::string timed_out(const Url& url) {
        return "error sending request for url (" + url.href() + "): no answer before the deadline";
    }
};

}  // namespace

// Each call makes a new client; init_curl_once runs the library's global setup only on the first.
std::shared_ptr<HttpClient> make_http_client() { return std::make_shared<CurlHttpClient>(); }

}  // namespace qv::shell::net
