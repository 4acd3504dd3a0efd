#pragma once
// Local stream sockets between processes of one user: a listener whose socket
// file only its owner may use, the connections it accepts, and a connection
// made to one. Whether the process at the other end runs as this user is for
// the caller to ask (LocalStream::peer_is_this_user). One implementation per
// platform, chosen by file in the build (local_socket_<system>.cpp).

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result/result.h"

namespace qv::shell::platform {

// The folder that holds the program's local sockets.
std::string_view local_socket_folder();

// Why a connection could not be made or used: nobody listens at the path (no
// socket file there, or a file that nobody listens on), or anything else.
enum class LocalSocketFailure { nobody_listening, other };

// What one read that never waits found.
struct Received {
    enum class Kind { bytes, ended, nothing_yet, failed };
    Kind kind = Kind::failed;
    std::size_t size = 0;  // of `bytes`
};

// One end of a connection; closed when dropped.
class LocalStream {
public:
    // Takes the system's handle of a connected socket.
    explicit LocalStream(int handle) : handle_(handle) {}
    ~LocalStream();
    LocalStream(LocalStream&& other) noexcept;
    LocalStream& operator=(LocalStream&& other) noexcept;
    LocalStream(const LocalStream&) = delete;
    LocalStream& operator=(const LocalStream&) = delete;

    int handle() const { return handle_; }
    // Whether the process at the other end runs as this process's user, as
    // the system vouches for it.
    bool peer_is_this_user() const;
    // Writes all of `bytes`. A peer that has gone away is a failure, never a
    // signal to the process.
    std::optional<LocalSocketFailure> write_all(std::string_view bytes);
    // Tells the peer that nothing more follows.
    void end_writing();
    // Takes what has arrived, at most the buffer's size; never waits.
    Received receive_available(std::span<char> buffer);

private:
    int handle_ = -1;
};

// Connects to the socket at `path`.
std::variant<LocalStream, LocalSocketFailure> connect_local(const std::string& path);

// Whether something at `path` belongs to another user; nothing there does not.
bool belongs_to_another_user(const std::string& path);
// Removes the file at `path` unless it belongs to another user; a failure to
// remove is ignored.
void remove_unless_another_users(const std::string& path);

// A socket listening at a path, with a wake-up that any thread may send to
// the thread that waits on it.
class LocalListener {
public:
    // Binds a socket at `path` that only this user may use, and listens.
    static Result<std::unique_ptr<LocalListener>> listen(const std::string& path);
    ~LocalListener();
    LocalListener(const LocalListener&) = delete;
    LocalListener& operator=(const LocalListener&) = delete;

    // What a wait found ready.
    struct Ready {
        bool woken = false;
        bool incoming = false;             // a connection waits to be accepted
        std::vector<bool> streams;         // one for each stream waited on
    };
    // Waits until `wake` is called, a connection comes in (only when
    // `accepting`), one of `streams` has something to read or has ended, or
    // `timeout` passes (none: no limit). Nothing ready when a signal cut the
    // wait short; an error when the system cannot wait.
    Result<Ready> wait(bool accepting, std::span<const LocalStream* const> streams,
                       std::optional<std::chrono::milliseconds> timeout) const;
    // Makes the current or the next wait return, woken.
    void wake() const;
    // The next incoming connection, made non-blocking; none when it failed.
    std::optional<LocalStream> accept() const;
    // Removes the socket file, when the file at the path is still the one
    // bound here (another instance may have taken the path over since).
    void remove_socket_file() const;

private:
    struct Handles;
    explicit LocalListener(std::unique_ptr<Handles> handles);
    std::unique_ptr<Handles> handles_;
};

}  // namespace qv::shell::platform
