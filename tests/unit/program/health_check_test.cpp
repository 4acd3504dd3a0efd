// The health check against real servers on loopback: the status rule, the
// redirect limit, the deadline that rules once the connection stands, the
// response head as the end of the wait, no proxy, verified TLS.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>

#include "loopback_server.h"
#include "program_fixture.h"
#include "src/health_check.h"
#include "tests/support/temp_folder.h"

// Runs check_remote_health against real servers on loopback. LoopbackServer responders write a
// chosen response head, hold the connection silent, or redirect. For TLS, an openssl s_server runs
// with a certificate from a CA made by a helper script. The tests cover the status rule, the
// request line and headers, the redirect limit, and time bounds measured with steady_clock; they
// also check that proxy variables are ignored and that the extra CA file is trusted. environ is
// passed to posix_spawnp so openssl inherits the test's environment.
extern char** environ;

namespace qv::program {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::url;
using Clock = std::chrono::steady_clock;

// The settings of the program, without the build's extra CA.
HealthAgentSettings plain_settings() { return HealthAgentSettings{}; }

// Ignores the request head and the stop flag, and writes the same head to each connection.
LoopbackServer::Responder answering(std::string head) {
    return [head](int fd, const std::string&, const std::atomic<bool>&) { LoopbackServer::write_all(fd, head); };
}

// Content-Length 0 ends the response at the head. Each extra header must end in CRLF, for example
// status_head(302, "Location: /x\r\n").
std::string status_head(int status, std::string extra_headers = {}) {
    return "HTTP/1.1 " + std::to_string(status) + " Status\r\n" + extra_headers + "Content-Length: 0\r\n\r\n";
}

struct StatusCase {
    std::string head;
    bool healthy = false;
};

// Prints only the status line, up to the first CR.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.head.substr(0, c.head.find('\r')); }

class HealthStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(HealthStatus, AnyFinalStatusBelow500IsHealthy) {
    LoopbackServer server(answering(GetParam().head));
    server.start();
    EXPECT_EQ(check_remote_health(url(server.base()), plain_settings()), GetParam().healthy) << GetParam().head;
}

// 302 without a Location and 399 with one are both final and below 500, so both are healthy. A 103
// or 100 interim head is skipped, and the status after it decides. A head that is not HTTP counts
// as unhealthy.
INSTANTIATE_TEST_SUITE_P(
    Table, HealthStatus,
    ::testing::Values(StatusCase{status_head(200), true}, StatusCase{status_head(204), true},
                      StatusCase{status_head(302), true},  // no Location: the redirect is the final response
                      StatusCase{status_head(399, "Location: /elsewhere\r\n"), true},
                      StatusCase{status_head(401), true}, StatusCase{status_head(404), true},
                      StatusCase{status_head(499), true}, StatusCase{status_head(500), false},
                      StatusCase{status_head(503), false},
                      // An interim response is not the answer.
                      StatusCase{"HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n" + status_head(503), false},
                      StatusCase{"HTTP/1.1 100 Continue\r\n\r\n" + status_head(200), true},
                      StatusCase{"not http at all\r\n\r\n", false}));

TEST(HealthCheck, AsksTheHealthEndpointWithAPlainGet) {
    LoopbackServer server(answering(status_head(200)));
    server.start();
    // The base carries a path and a query, yet the request line must be exactly GET /api/health,
    // so the base's path is replaced, not extended.
    ASSERT_TRUE(check_remote_health(url(server.base() + "ignored/path?q=1"), plain_settings()));
    const auto heads = server.request_heads();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].rfind("GET /api/health HTTP/1.1\r\n", 0), 0u) << heads[0];
    EXPECT_NE(heads[0].find("\r\nAccept: */*\r\n"), std::string::npos) << heads[0];
    EXPECT_NE(heads[0].find("\r\nUser-Agent: "), std::string::npos) << heads[0];
}

TEST(HealthCheck, ARefusedConnectionIsUnhealthy) {
    const auto start = Clock::now();
    // closed_port gives a port with no listener, so the connection is refused, and the check must
    // return well inside 10 s.
    EXPECT_FALSE(check_remote_health(url("http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/"),
                                     plain_settings()));
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(HealthCheck, AServerThatNeverAnswersIsUnhealthyAfterTheDeadlineNotTheConnectTimeout) {
    LoopbackServer server([](int, const std::string&, const std::atomic<bool>& stopping) {
        LoopbackServer::hold(stopping);
    });
    server.start();
    const auto start = Clock::now();
    EXPECT_FALSE(check_remote_health(url(server.base()), plain_settings()));
    const auto elapsed = Clock::now() - start;
    // The server accepts but never writes. A result no earlier than 2.5 s and before 10 s shows
    // that the deadline, not a connect timeout, ended the wait.
    EXPECT_GE(elapsed, 2500ms);
    EXPECT_LT(elapsed, 10s);
}

TEST(HealthCheck, ATlsHandshakeThatNeverEndsFallsUnderTheDeadline) {
    LoopbackServer server([](int, const std::string&, const std::atomic<bool>& stopping) {
        LoopbackServer::hold(stopping);
    });
    server.start();
    const auto start = Clock::now();
    // https to a plain server that never answers the handshake; the deadline must cover the TLS
    // step too.
    EXPECT_FALSE(check_remote_health(url("https://127.0.0.1:" + std::to_string(server.port()) + "/"),
                                     plain_settings()));
    EXPECT_LT(Clock::now() - start, 10s);
}

TEST(HealthCheck, OnlyTheResponseHeadIsAwaitedNotASlowBody) {
    LoopbackServer server([](int fd, const std::string&, const std::atomic<bool>& stopping) {
        LoopbackServer::write_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
        // The body trickles one byte every 100 ms for up to 60 s; the stop flag lets the server
        // end the loop when it shuts down.
        for (int i = 0; i < 600 && !stopping; ++i) {
            LoopbackServer::write_all(fd, "x");
            std::this_thread::sleep_for(100ms);
        }
    });
    server.start();
    const auto start = Clock::now();
    EXPECT_TRUE(check_remote_health(url(server.base()), plain_settings()));
    EXPECT_LT(Clock::now() - start, 2500ms);
}

// "/api/health" redirects to "/hop/1", which redirects on to "/hop/2" and so
// on; the last hop answers 200.
LoopbackServer::Responder redirecting(int redirects) {
    return [redirects](int fd, const std::string& head, const std::atomic<bool>&) {
        int hop = 0;
        // Nine is the length of "GET /hop/", so atoi reads the hop number; the first request, to
        // /api/health, stays at hop 0.
        if (head.rfind("GET /hop/", 0) == 0) hop = std::atoi(head.c_str() + 9);
        if (hop < redirects) {
            LoopbackServer::write_all(fd, status_head(302, "Location: /hop/" + std::to_string(hop + 1) + "\r\n"));
        } else {
            LoopbackServer::write_all(fd, status_head(200));
        }
    };
}

TEST(HealthCheck, FollowsFourRedirectsAndFailsAtTheFifth) {
    LoopbackServer four(redirecting(4));
    four.start();
    EXPECT_TRUE(check_remote_health(url(four.base()), plain_settings()));
    // Four redirects give five requests: /api/health, then /hop/1 to /hop/4, the last of which
    // answers 200.
    EXPECT_EQ(four.request_heads().size(), 5u);

    LoopbackServer five(redirecting(5));
    five.start();
    EXPECT_FALSE(check_remote_health(url(five.base()), plain_settings()));
    // Five requests again, but the fifth answer is a redirect to /hop/5, which is not followed, so
    // the result is unhealthy.
    EXPECT_EQ(five.request_heads().size(), 5u);  // the fifth redirect is not followed
}

TEST(HealthCheck, ARedirectIsFollowedWithGetToTheLocationResolvedAgainstTheRequest) {
    LoopbackServer target(answering(status_head(204)));
    target.start();
    // A 307 to an absolute URL on another server must still reach the target as a GET for /moved.
    LoopbackServer origin(answering(status_head(307, "Location: " + target.base() + "moved\r\n")));
    origin.start();
    EXPECT_TRUE(check_remote_health(url(origin.base()), plain_settings()));
    ASSERT_EQ(target.request_heads().size(), 1u);
    EXPECT_EQ(target.request_heads()[0].rfind("GET /moved HTTP/1.1", 0), 0u);
}

TEST(HealthCheck, AnUnusableRedirectLocationIsUnhealthy) {
    // None of these locations may lead to a healthy result: two have a scheme other than http or
    // https, and one cannot be parsed.
    for (const std::string location : {"ftp://127.0.0.1/x", "http://[::1", "file:///etc/passwd"}) {
        LoopbackServer server(answering(status_head(302, "Location: " + location + "\r\n")));
        server.start();
        EXPECT_FALSE(check_remote_health(url(server.base()), plain_settings())) << location;
    }
}

TEST(HealthCheck, NoProxyOfTheEnvironmentIsUsed) {
    LoopbackServer server(answering(status_head(200)));
    server.start();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(testing::closed_port());
    ::setenv("http_proxy", proxy.c_str(), 1);
    ::setenv("HTTP_PROXY", proxy.c_str(), 1);
    ::setenv("ALL_PROXY", proxy.c_str(), 1);
    // The proxies point at a closed port, so if any were used the check would fail.
    const bool healthy = check_remote_health(url(server.base()), plain_settings());
    ::unsetenv("http_proxy");
    ::unsetenv("HTTP_PROXY");
    ::unsetenv("ALL_PROXY");
    EXPECT_TRUE(healthy);
}

// A listener whose accept queue is full drops new connection attempts; the
// client's retransmission gets through once the queue is drained.
struct SlowToConnect {
    // A backlog of zero with the server not yet started leaves the two filler connections to fill
    // the queue; start() later begins accepting and drains it.
    LoopbackServer server{answering(status_head(200)), /*backlog=*/0};
    std::vector<int> fillers;

    SlowToConnect() {
        for (int i = 0; i < 2; ++i) {
            // Non-blocking, so connect returns at once while the handshake stays pending; the
            // short sleep lets both settle into the queue.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(server.port());
            ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
            fillers.push_back(fd);
        }
        std::this_thread::sleep_for(100ms);
    }
    ~SlowToConnect() {
        for (int fd : fillers) ::close(fd);
    }
};

TEST(HealthCheck, TheConnectTimeoutBoundsTheConnectionStep) {
    SlowToConnect slow;
    HealthAgentSettings settings = plain_settings();
    // With a 20 s deadline only the connect timeout can end the wait, so failing before 2.9 s
    // isolates it.
    settings.connect_timeout = 1500ms;
    settings.deadline = 20s;
    const auto start = Clock::now();
    EXPECT_FALSE(check_remote_health(url(slow.server.base()), settings));
    EXPECT_LT(Clock::now() - start, 2900ms);  // before the next retransmission could connect
}

TEST(HealthCheck, TheDeadlineDoesNotCutTheConnectionStepButFailsAtOnceWhenItStandsTooLate) {
    SlowToConnect slow;
    std::thread drain([&] {
        std::this_thread::sleep_for(3500ms);
        slow.server.start();
    });
    const auto start = Clock::now();
    // Default settings: the server starts accepting only after 3.5 s, so the connection is made
    // after the deadline has passed.
    EXPECT_FALSE(check_remote_health(url(slow.server.base()), plain_settings()));
    const auto elapsed = Clock::now() - start;
    drain.join();
    EXPECT_GT(elapsed, 3500ms);  // still connecting when the deadline passed
    EXPECT_LT(elapsed, 20s);
    // No request for /api/health may reach the server once it connects late.
    for (const auto& head : slow.server.request_heads()) EXPECT_EQ(head.find("GET /api/health"), std::string::npos);
}

// --- TLS -------------------------------------------------------------------------------

class TlsService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<qv::test_support::TempFolder>("qv-health-tls");
        dir_ = folder_->path();
        const std::string d = dir_.string();
        const std::string tool = std::string(QV_SOURCE_DIR) + "/tests/support/test_ca.py";
        // The paths are single-quoted because std::system passes the line to a shell.
        ready_ = std::system(("python3 '" + tool + "' '" + d + "' 127.0.0.1 localhost >/dev/null 2>&1").c_str()) == 0;
        if (!ready_) return;

        port_ = testing::closed_port();
        const std::string accept = "127.0.0.1:" + std::to_string(port_);
        const std::string cert = d + "/server.pem";
        const std::string key = d + "/server.key";
        const char* argv[] = {"openssl", "s_server", "-quiet", "-www", "-accept", accept.c_str(),
                              "-cert",   cert.c_str(), "-key", key.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        // posix_spawnp searches PATH for openssl, and argv is terminated by nullptr as exec
        // requires.
        ready_ = posix_spawnp(&server_, "openssl", &actions, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&actions);
        // The listener check runs only if the spawn succeeded.
        ready_ = ready_ && wait_for_listener();
    }

    static void TearDownTestSuite() {
        // server_ stays 0 when nothing was spawned, so no process is killed. waitpid reaps the
        // child so it does not linger after the suite.
        if (server_ > 0) {
            ::kill(server_, SIGTERM);
            ::waitpid(server_, nullptr, 0);
        }
        folder_.reset();
    }

    // Tries to connect up to 100 times, 50 ms apart, about 5 s in all, until s_server accepts.
    static bool wait_for_listener() {
        for (int i = 0; i < 100; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port_);
            const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(fd);
            if (connected) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

    Url base() const { return url("https://127.0.0.1:" + std::to_string(port_) + "/"); }

    // Inline statics give one folder, server and port shared by every test in the suite, set up
    // and torn down by the suite hooks.
    static inline std::unique_ptr<qv::test_support::TempFolder> folder_;
    static inline std::filesystem::path dir_;
    static inline bool ready_ = false;
    static inline pid_t server_ = 0;
    static inline std::uint16_t port_ = 0;
};

TEST_F(TlsService, ACertificateTheClientDoesNotTrustIsUnhealthy) {
    ASSERT_TRUE(ready_) << "openssl could not make the test service";
    // Plain settings add no CA, so the test CA is untrusted, the handshake fails and the check
    // reports unhealthy.
    EXPECT_FALSE(check_remote_health(base(), plain_settings()));
}

TEST_F(TlsService, TheExtraCaIsTrustedBesideTheSystemRoots) {
    ASSERT_TRUE(ready_) << "openssl could not make the test service";
    HealthAgentSettings settings = plain_settings();
    settings.extra_ca_file = (dir_ / "ca.pem").string();
    EXPECT_TRUE(check_remote_health(base(), settings));
}

TEST_F(TlsService, AMissingExtraCaFileLeavesOnlyTheSystemRoots) {
    ASSERT_TRUE(ready_) << "openssl could not make the test service";
    HealthAgentSettings settings = plain_settings();
    settings.extra_ca_file = (dir_ / "absent.pem").string();
    // A missing extra CA file does not stop the check; it runs with the system roots only and so
    // rejects the test certificate.
    EXPECT_FALSE(check_remote_health(base(), settings));
}

}  // namespace
}  // namespace qv::program
