#include "shell/plugins/single_instance_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "shell/platform/peer_credentials.h"
#include "shell/plugins/single_instance_connection.h"

namespace qv::shell::single_instance {
namespace {

std::optional<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    if (path.size() > max_socket_path_bytes || path.size() >= sizeof(address.sun_path) ||
        path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

bool peer_is_this_user(int fd) { return platform::peer_user_id(fd) == ::geteuid(); }

// A path that does not exist counts as this user's: there is nothing to protect.
bool belongs_to_another_user(const std::string& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 && info.st_uid != ::geteuid();
}

void remove_stale_socket_file(const std::string& path) {
    if (!belongs_to_another_user(path)) ::unlink(path.c_str());
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { if (fd_ >= 0) ::close(fd_); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() { const int fd = fd_; fd_ = -1; return fd; }

private:
    int fd_ = -1;
};

LaunchRole role_after_failure(int error, const std::string& path) {
    if (error == ENOENT || error == ECONNREFUSED) {
        remove_stale_socket_file(path);
        return LaunchRole::running_instance;
    }
    return LaunchRole::independent;
}

// How long poll may sleep: until the earliest deadline, or for good.
int poll_timeout_ms(const std::vector<HandoverConnection>& connections) {
    if (connections.empty()) return -1;
    auto earliest = connections.front().deadline();
    for (const auto& connection : connections) earliest = std::min(earliest, connection.deadline());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - HandoverConnection::Clock::now());
    return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

void report_dropped(const HandoverConnection& connection) {
    const char* reason = "it did not end in time";
    if (connection.state() == HandoverConnection::State::too_large) reason = "it is larger than the limit";
    if (connection.state() == HandoverConnection::State::failed) reason = "it could not be read";
    std::fprintf(stderr, "single instance: a handover was dropped: %s\n", reason);
}

}  // namespace

std::string socket_path(std::string_view bundle_identifier) {
    std::string name(bundle_identifier);
    for (char& c : name) {
        if (c == '.' || c == '-') c = '_';
    }
    return "/tmp/" + name + "_si.sock";
}

LaunchRole hand_over(const std::string& path, std::string_view message) {
    const auto address = socket_address(path);
    if (!address) return LaunchRole::independent;
    if (belongs_to_another_user(path)) return LaunchRole::independent;

    Fd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket_fd.get() < 0) return LaunchRole::independent;
    if (::connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return role_after_failure(errno, path);
    }
    // A listener of another user (its file replaced or handed to us after the
    // check above) gets nothing and keeps its socket.
    if (!peer_is_this_user(socket_fd.get())) return LaunchRole::independent;
    if (!write_all(socket_fd.get(), message)) return role_after_failure(errno, path);
    ::shutdown(socket_fd.get(), SHUT_WR);
    return LaunchRole::handed_over;
}

Result<std::unique_ptr<Listener>> Listener::bind(std::string path) {
    const auto address = socket_address(path);
    if (!address) return fail("socket path too long: " + path);
    Fd socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket_fd.get() < 0) return fail(std::string("socket: ") + std::strerror(errno));

    // The umask covers the moment between bind and chmod, in which the file
    // would otherwise be open to every user.
    const mode_t previous_umask = ::umask(0077);
    const int bound = ::bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    const int bind_error = errno;
    ::umask(previous_umask);
    if (bound != 0) return fail(std::string("bind: ") + std::strerror(bind_error));
    ::chmod(path.c_str(), 0600);

    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0 || ::listen(socket_fd.get(), SOMAXCONN) != 0) {
        const std::string error = std::strerror(errno);
        ::unlink(path.c_str());
        return fail("listen: " + error);
    }
    Fd stop_fd(::eventfd(0, EFD_CLOEXEC));
    if (stop_fd.get() < 0) {
        ::unlink(path.c_str());
        return fail(std::string("eventfd: ") + std::strerror(errno));
    }
    return std::unique_ptr<Listener>(
        new Listener(std::move(path), socket_fd.release(), stop_fd.release(), info.st_dev, info.st_ino));
}

Listener::Listener(std::string path, int socket_fd, int stop_fd, dev_t device, ino_t inode)
    : path_(std::move(path)), socket_fd_(socket_fd), stop_fd_(stop_fd), device_(device), inode_(inode) {}

Listener::~Listener() {
    stop();
    ::close(socket_fd_);
    ::close(stop_fd_);
}

void Listener::start(HandoverCallback on_handover) {
    thread_ = std::thread([this, on_handover = std::move(on_handover)] { accept_loop(on_handover); });
}

void Listener::stop() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(stop_fd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    // Another instance may have taken the path over since; its file stays.
    struct stat info{};
    if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) {
        ::unlink(path_.c_str());
    }
}

// Connections are read side by side, each against its own deadline, so a peer
// that never ends its message holds up nobody; a handover is delivered as soon
// as its connection ends, one at a time on this thread.
void Listener::accept_loop(const HandoverCallback& on_handover) const {
    std::vector<HandoverConnection> connections;
    std::vector<pollfd> fds;
    while (true) {
        fds.clear();
        fds.push_back({stop_fd_, POLLIN, 0});
        // At the limit, new connections wait in the backlog (poll skips a
        // negative descriptor).
        fds.push_back({connections.size() < max_open_handovers ? socket_fd_ : -1, POLLIN, 0});
        for (const auto& connection : connections) fds.push_back({connection.fd(), POLLIN, 0});
        if (::poll(fds.data(), fds.size(), poll_timeout_ms(connections)) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;

        const auto now = HandoverConnection::Clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            HandoverConnection& connection = connections[i];
            if (fds[i + 2].revents != 0) connection.read_available();
            if (connection.state() == HandoverConnection::State::complete) {
                on_handover(read_handover_message(connection.message()));
            } else if (connection.state() != HandoverConnection::State::reading || now >= connection.deadline()) {
                report_dropped(connection);
            }
        }
        std::erase_if(connections, [now](const HandoverConnection& connection) {
            return connection.state() != HandoverConnection::State::reading || now >= connection.deadline();
        });

        if (fds[1].revents != 0) {
            const int accepted = ::accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (accepted < 0) continue;
            HandoverConnection connection(accepted, now + handover_read_time);
            if (peer_is_this_user(connection.fd())) connections.push_back(std::move(connection));
        }
    }
}

}  // namespace qv::shell::single_instance
