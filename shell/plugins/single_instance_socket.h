#pragma once
// The single-instance socket: a local stream socket in the platform's socket
// folder, named after the bundle identifier. Only the user who runs the
// instance may use it: the file is owner-only, and both ends drop a peer of
// another user.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "base/result/result.h"
#include "shell/platform/local_socket.h"
#include "shell/plugins/single_instance_message.h"

namespace qv::shell::single_instance {

// The longest socket path used: one that every system's socket address holds.
inline constexpr std::size_t max_socket_path_bytes = 103;

// The socket folder, "/", the identifier with every "." and "-" turned into
// "_", "_si.sock".
std::string socket_path(std::string_view bundle_identifier);

enum class LaunchRole {
    handed_over,       // the running instance has the message; this launch ends
    running_instance,  // nobody listens: this launch listens for later ones
    independent,       // neither: this launch runs on its own, without a listener
};

// Connects to the running instance at `path` and writes `message`. Nobody
// listening ("not found", "connection refused") removes a stale socket file of
// this user; a file or a listener of another user is left alone.
LaunchRole hand_over(const std::string& path, std::string_view message);

using HandoverCallback = std::function<void(Handover)>;

// The running instance's end: an owner-only socket bound at the path, and a
// thread of its own that reads the connections side by side, each within the
// bounds of single_instance_connection.h.
class Listener {
public:
    // Binds and listens; an error when either fails.
    static Result<std::unique_ptr<Listener>> bind(std::string path);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Starts accepting. For every message of this user that ends within its
    // bounds it calls `on_handover` on the listener's thread and waits for it
    // to return.
    void start(HandoverCallback on_handover);
    // Ends the accept loop and removes the socket file, if it is still the one
    // bound here.
    void stop();

    const std::string& path() const { return path_; }

private:
    Listener(std::string path, std::unique_ptr<platform::LocalListener> socket);
    void accept_loop(const HandoverCallback& on_handover) const;

    std::string path_;
    std::unique_ptr<platform::LocalListener> socket_;
    std::thread thread_;
};

}  // namespace qv::shell::single_instance
