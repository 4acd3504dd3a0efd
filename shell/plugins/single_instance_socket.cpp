#include "shell/plugins/single_instance_socket.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "shell/plugins/single_instance_connection.h"

namespace qv::shell::single_instance {
namespace {

// A path longer than every system's socket address holds, or one with a NUL,
// names no socket.
bool usable_socket_path(const std::string& path) {
    return path.size() <= max_socket_path_bytes && path.find('\0') == std::string::npos;
}

// Nobody listening: the socket file, if any, is stale and this launch takes
// the path over.
LaunchRole role_after_failure(platform::LocalSocketFailure failure, const std::string& path) {
    if (failure == platform::LocalSocketFailure::nobody_listening) {
        platform::remove_unless_another_users(path);
        return LaunchRole::running_instance;
    }
    return LaunchRole::independent;
}

// How long a wait may last: until the earliest deadline, or for good.
std::optional<std::chrono::milliseconds> wait_time(const std::vector<HandoverConnection>& connections) {
    if (connections.empty()) return std::nullopt;
    auto earliest = connections.front().deadline();
    for (const auto& connection : connections) earliest = std::min(earliest, connection.deadline());
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - HandoverConnection::Clock::now());
    return std::chrono::milliseconds(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
}

}  // namespace

std::string socket_path(std::string_view bundle_identifier) {
    std::string name(bundle_identifier);
    for (char& c : name) {
        if (c == '.' || c == '-') c = '_';
    }
    return std::string(platform::local_socket_folder()) + "/" + name + "_si.sock";
}

LaunchRole hand_over(const std::string& path, std::string_view message) {
    if (!usable_socket_path(path)) return LaunchRole::independent;
    if (platform::belongs_to_another_user(path)) return LaunchRole::independent;

    auto connected = platform::connect_local(path);
    if (auto* failure = std::get_if<platform::LocalSocketFailure>(&connected)) return role_after_failure(*failure, path);
    auto& stream = std::get<platform::LocalStream>(connected);
    // A listener of another user (its file replaced or handed to us after the
    // check above) gets nothing and keeps its socket.
    if (!stream.peer_is_this_user()) return LaunchRole::independent;
    if (auto failure = stream.write_all(message)) return role_after_failure(*failure, path);
    stream.end_writing();
    return LaunchRole::handed_over;
}

Result<std::unique_ptr<Listener>> Listener::bind(std::string path) {
    if (!usable_socket_path(path)) return fail("socket path too long: " + path);
    auto socket = platform::LocalListener::listen(path);
    if (!socket) return std::move(socket).take_error();
    return std::unique_ptr<Listener>(new Listener(std::move(path), std::move(*socket)));
}

Listener::Listener(std::string path, std::unique_ptr<platform::LocalListener> socket)
    : path_(std::move(path)), socket_(std::move(socket)) {}

Listener::~Listener() { stop(); }

void Listener::start(HandoverCallback on_handover) {
    thread_ = std::thread([this, on_handover = std::move(on_handover)] { accept_loop(on_handover); });
}

void Listener::stop() {
    socket_->wake();
    if (thread_.joinable()) thread_.join();
    socket_->remove_socket_file();
}

// Connections are read side by side, each against its own deadline, so a peer
// that never ends its message holds up nobody; a handover is delivered as soon
// as its connection ends, one at a time on this thread.
void Listener::accept_loop(const HandoverCallback& on_handover) const {
    std::vector<HandoverConnection> connections;
    std::vector<const platform::LocalStream*> streams;
    while (true) {
        streams.clear();
        for (const auto& connection : connections) streams.push_back(&connection.stream());
        // At the limit, new connections wait in the backlog.
        const auto ready = socket_->wait(connections.size() < max_open_handovers, streams, wait_time(connections));
        if (!ready || ready->woken) return;

        const auto now = HandoverConnection::Clock::now();
        for (std::size_t i = 0; i < connections.size(); ++i) {
            HandoverConnection& connection = connections[i];
            if (ready->streams[i]) connection.read_available();
            // A connection that failed, grew past the limit or ran out of time
            // is dropped below without a word, like a failed accept.
            if (connection.state() == HandoverConnection::State::complete) {
                on_handover(read_handover_message(connection.message()));
            }
        }
        std::erase_if(connections, [now](const HandoverConnection& connection) {
            return connection.state() != HandoverConnection::State::reading || now >= connection.deadline();
        });

        if (ready->incoming) {
            auto accepted = socket_->accept();
            if (!accepted) continue;
            HandoverConnection connection(std::move(*accepted), now + handover_read_time);
            if (connection.stream().peer_is_this_user()) connections.push_back(std::move(connection));
        }
    }
}

}  // namespace qv::shell::single_instance
