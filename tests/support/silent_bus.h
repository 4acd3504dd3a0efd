#pragma once
// A session bus that takes connections into its backlog and never reads from
// them (a stopped or hung daemon), with DBUS_SESSION_BUS_ADDRESS pointing at
// it while it lives.

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "tests/support/temp_folder.h"

namespace qv::testing {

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

}  // namespace qv::testing
