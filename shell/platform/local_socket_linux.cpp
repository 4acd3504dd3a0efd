/*
 * Unix-domain stream sockets at a filesystem path. connect_local opens a client LocalStream, while
 * LocalListener::listen binds, listens and records the bound file's device and inode.
 * LocalListener::wait polls three kinds of descriptor in one call: the listener's eventfd, its
 * socket and any given streams, so a wake() from another thread ends a wait early. A stream owns
 * its descriptor and hands it on when moved; accept returns nonblocking streams that
 * receive_available reads without waiting. remove_socket_file unlinks the path only while it still
 * names the file that listen bound.
 */
#include "shell/platform/local_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "shell/platform/peer_credentials.h"

namespace qv::shell::platform {
namespace {

std::optional<sockaddr_un> socket_address(const std::string& path) {
    sockaddr_un address{};
    // sun_path must also hold the terminating NUL that the zeroed address supplies, so the longest
    // path that fits is one byte shorter than sun_path. An embedded NUL would cut the path short,
    // so it is refused.
    if (path.size() >= sizeof(address.sun_path) || path.find('\0') != std::string::npos) return std::nullopt;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// ENOENT (no file at the path) and ECONNREFUSED (a file with no listener behind it) both mean
// nobody is listening; every other error is other.
LocalSocketFailure failure_of(int error) {
    return error == ENOENT || error == ECONNREFUSED ? LocalSocketFailure::nobody_listening
                                                    : LocalSocketFailure::other;
}

void close_handle(int fd) {
    if (fd >= 0) ::close(fd);
}

// The handle of a socket, closed unless released.
class Owned {
public:
    explicit Owned(int fd) : fd_(fd) {}
    ~Owned() { close_handle(fd_); }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    int get() const { return fd_; }
    // After release, fd_ is -1, so the destructor closes nothing and the caller owns the
    // descriptor.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_ = -1;
};

}  // namespace

std::string_view local_socket_folder() { return "/tmp"; }

LocalStream::~LocalStream() { close_handle(handle_); }

// The moved-from stream is left with -1, so only one destructor closes the descriptor.
LocalStream::LocalStream(LocalStream&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

LocalStream& LocalStream::operator=(LocalStream&& other) noexcept {
    if (this != &other) {
        close_handle(handle_);
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

// An empty optional from peer_user_id compares unequal to every uid, so a peer the system cannot
// identify is never taken for this user.
bool LocalStream::peer_is_this_user() const { return peer_user_id(handle_) == ::geteuid(); }

std::optional<LocalSocketFailure> LocalStream::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a vanished peer into an EPIPE error, reported as other, instead of
        // SIGPIPE. A short send leaves the rest of the bytes for the next turn of the loop.
        const ssize_t written = ::send(handle_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (written < 0) {
            if (errno == EINTR) continue;
            return failure_of(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return std::nullopt;
}

// Only the writing side is shut, so the peer reads an end while replies can still be received
// here.
void LocalStream::end_writing() { ::shutdown(handle_, SHUT_WR); }

Received LocalStream::receive_available(std::span<char> buffer) {
    while (true) {
        // MSG_DONTWAIT keeps this call from blocking even on a blocking descriptor. A return of 0
        // means the peer ended its writing.
        const ssize_t n = ::recv(handle_, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) return {Received::Kind::bytes, static_cast<std::size_t>(n)};
        if (n == 0) return {Received::Kind::ended, 0};
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Received::Kind::nothing_yet, 0};
        return {Received::Kind::failed, 0};
    }
}

std::variant<LocalStream, LocalSocketFailure> connect_local(const std::string& path) {
    const auto address = socket_address(path);
    if (!address) return LocalSocketFailure::other;
    // The stream takes the descriptor at once, so every early return below closes it.
    LocalStream stream(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (stream.handle() < 0) return LocalSocketFailure::other;
    if (::connect(stream.handle(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        return failure_of(errno);
    }
    return stream;
}

bool belongs_to_another_user(const std::string& path) {
    struct stat info{};
    // lstat judges a symbolic link by its own owner. A path that cannot be examined counts as
    // nobody else's.
    return ::lstat(path.c_str(), &info) == 0 && info.st_uid != ::geteuid();
}

void remove_unless_another_users(const std::string& path) {
    // When lstat fails, unlink is still tried, and any failure of unlink is ignored.
    if (!belongs_to_another_user(path)) ::unlink(path.c_str());
}

// The listening socket, the eventfd that wakes its waiter, and the identity
// of the file bound, to tell it from one put at the path later.
struct LocalListener::Handles {
    std::string path;
    int socket_fd = -1;
    int wake_fd = -1;
    // Device and inode of the bound socket file, compared by remove_socket_file.
    dev_t device = 0;
    ino_t inode = 0;
};

Result<std::unique_ptr<LocalListener>> LocalListener::listen(const std::string& path) {
    const auto address = socket_address(path);
    if (!address) return fail("socket path too long: " + path);
    Owned socket_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket_fd.get() < 0) return fail(std::string("socket: ") + std::strerror(errno));

    // The umask covers the moment between bind and chmod, in which the file
    // would otherwise be open to every user.
    const mode_t previous_umask = ::umask(0077);
    const int bound = ::bind(socket_fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    // errno is saved before umask runs again, so the error reported is bind's own.
    const int bind_error = errno;
    ::umask(previous_umask);
    if (bound != 0) return fail(std::string("bind: ") + std::strerror(bind_error));
    ::chmod(path.c_str(), 0600);

    struct stat info{};
    // The lstat after bind records the identity of the file just made. On any failure the file is
    // unlinked, because no Handles will exist to remove it later.
    if (::lstat(path.c_str(), &info) != 0 || ::listen(socket_fd.get(), SOMAXCONN) != 0) {
        const std::string error = std::strerror(errno);
        ::unlink(path.c_str());
        return fail("listen: " + error);
    }
    // The counter starts at 0; each wake() adds 1, which makes it readable to poll.
    Owned wake_fd(::eventfd(0, EFD_CLOEXEC));
    if (wake_fd.get() < 0) {
        ::unlink(path.c_str());
        return fail(std::string("eventfd: ") + std::strerror(errno));
    }
    // The descriptors are released only here, after every step has succeeded; any earlier return
    // closes both through Owned.
    return std::unique_ptr<LocalListener>(new LocalListener(std::make_unique<Handles>(
        Handles{path, socket_fd.release(), wake_fd.release(), info.st_dev, info.st_ino})));
}

LocalListener::LocalListener(std::unique_ptr<Handles> handles) : handles_(std::move(handles)) {}

LocalListener::~LocalListener() {
    // The socket file is not unlinked here; remove_socket_file does that.
    close_handle(handles_->socket_fd);
    close_handle(handles_->wake_fd);
}

Result<LocalListener::Ready> LocalListener::wait(bool accepting, std::span<const LocalStream* const> streams,
                                                 std::optional<std::chrono::milliseconds> timeout) const {
    std::vector<pollfd> fds;
    fds.reserve(streams.size() + 2);
    // The layout is fixed: index 0 is the eventfd, index 1 the listening socket, and index 2+i is
    // streams[i]. The results are read back by the same indices.
    fds.push_back({handles_->wake_fd, POLLIN, 0});
    // poll skips a negative descriptor: connections then wait in the backlog.
    fds.push_back({accepting ? handles_->socket_fd : -1, POLLIN, 0});
    for (const LocalStream* stream : streams) fds.push_back({stream->handle(), POLLIN, 0});
    // No timeout gives -1, so poll waits without end. A negative count is clamped to 0, so poll
    // returns at once; for example, -5 ms becomes 0 and 250 ms stays 250.
    const int timeout_ms = timeout ? static_cast<int>(std::max<std::chrono::milliseconds::rep>(timeout->count(), 0)) : -1;
    Ready ready;
    ready.streams.assign(streams.size(), false);
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
        // An interrupted poll returns every flag false, the same as a timeout.
        if (errno == EINTR) return ready;
        return fail(std::string("poll: ") + std::strerror(errno));
    }
    ready.woken = fds[0].revents != 0;
    ready.incoming = fds[1].revents != 0;
    // Any revents counts as ready, including POLLHUP or POLLERR, so a read that follows reports
    // ended or failed.
    for (std::size_t i = 0; i < streams.size(); ++i) ready.streams[i] = fds[i + 2].revents != 0;
    return ready;
}

void LocalListener::wake() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(handles_->wake_fd, &one, sizeof one);
}

std::optional<LocalStream> LocalListener::accept() const {
    // Every failure gives none, including when no connection is pending. SOCK_NONBLOCK makes
    // receive_available's nothing_yet possible.
    const int accepted = ::accept4(handles_->socket_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (accepted < 0) return std::nullopt;
    return LocalStream(accepted);
}

void LocalListener::remove_socket_file() const {
    // A file placed at the path after listen has another device or inode and is left alone.
    struct stat info{};
    if (::lstat(handles_->path.c_str(), &info) == 0 && info.st_dev == handles_->device &&
        info.st_ino == handles_->inode) {
        ::unlink(handles_->path.c_str());
    }
}

}  // namespace qv::shell::platform
