// The program's session-bus connection: a bus that takes the connection but
// never answers (a stopped or hung daemon) counts as none once the connect
// timeout has passed, and nobody waits for it longer.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "shell/platform/session_bus_linux.h"
#include "tests/support/temp_folder.h"

namespace qv::testing {
namespace {

using shell::platform::SessionBus;
using namespace std::chrono_literals;

// A socket that takes connections into its backlog and never reads from
// them, with DBUS_SESSION_BUS_ADDRESS pointing at it while it lives.
class SilentBus {
public:
    SilentBus() {
        const auto path = folder_ / "bus";
        socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 8), 0);
        const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (saved != nullptr) saved_ = saved;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + path.string()).c_str(), 1);
    }
    ~SilentBus() {
        if (saved_) {
            ::setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
        } else {
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        ::close(socket_);
    }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

private:
    const test_support::TempFolder folder_{"qv-silent-bus"};
    int socket_ = -1;
    std::optional<std::string> saved_;
};

TEST(SessionBus, ABusThatNeverAnswersCountsAsNoneAfterTheConnectTimeout) {
    SilentBus silent;
    // On a thread of its own, so that a connection that waits for ever fails
    // this test instead of hanging it.
    auto outcome = std::make_shared<std::promise<bool>>();
    auto connected = outcome->get_future();
    const auto asked = std::chrono::steady_clock::now();
    std::thread([outcome] { outcome->set_value(SessionBus::open() != nullptr); }).detach();
    ASSERT_EQ(connected.wait_for(SessionBus::connect_timeout + 3s), std::future_status::ready)
        << "still connecting to a bus that never answers";
    EXPECT_FALSE(connected.get());
    EXPECT_GE(std::chrono::steady_clock::now() - asked, SessionBus::connect_timeout - 100ms);
}

}  // namespace
}  // namespace qv::testing
