// A launch of a window-less program (on the in-memory backend) that carries
// the desktop-integration plugins as the real program registers them (single
// instance first, then deep links, then process), for tests that need real
// processes.
//
//   qv_desktop_launch <bundle identifier> <record file> [arguments...]
//
// Appends one JSON line to the record file for each thing that happens:
// {"ready":...} once the loop runs, {"second_instance":...} per handover,
// {"deep_link":...} per deep-link event, {"exited":true} when the loop ends
// (SIGTERM ends it). With the argument "--restart-once" the first run asks
// the process plugin to restart (QV_LAUNCH_RESTARTED tells the runs apart).
//
//   qv_desktop_launch --send-raw <socket path> <argument>
//
// Connects to the socket as it is and writes a handover message of working
// directory "/x" and the one argument, whatever the socket's owner; prints
// "connected" once connected (the listener may drop the connection before
// the message is written).

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app_context.h"
#include "shell/plugin.h"
#include "shell/plugins/launch_args.h"
#include "shell/plugins/plugins.h"
#include "shell/plugins/single_instance_message.h"
#include "shell/shell.h"
#include "shell/fake/fake_backend.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

// One write per line on an O_APPEND descriptor: lines of different
// processes never interleave.
void record(const std::string& path, const nlohmann::json& line) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    const std::string text = line.dump() + "\n";
    [[maybe_unused]] const auto written = ::write(fd, text.data(), text.size());
    ::close(fd);
}

nlohmann::json current_links(const qv::shell::ShellHandle& handle) {
    auto* deep_link = handle.plugin<qv::shell::plugins::DeepLinkPlugin>("deep-link");
    const auto current = deep_link->get_current();
    if (!current || !current->has_value()) return nullptr;
    nlohmann::json links = nlohmann::json::array();
    for (const auto& url : **current) links.push_back(url.href());
    return links;
}

int send_raw(const std::string& path, const std::string& argument) {
    const std::string message = qv::shell::single_instance::handover_message("/x", {argument});
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return 1;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    std::puts("connected");
    std::fflush(stdout);
    (void)::send(fd, message.data(), message.size(), MSG_NOSIGNAL);
    ::close(fd);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--send-raw") == 0) return send_raw(argv[2], argv[3]);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <bundle identifier> <record file> [arguments...]\n", argv[0]);
        return 2;
    }
    qv::shell::set_launch_args(argc, argv);
    const std::string record_path = argv[2];
    std::signal(SIGTERM, request_stop);

    qv::shell::AppContext context;
    context.config.product_name = "Quorvanta";
    context.config.bundle_identifier = argv[1];
    context.config.plugins = {{"deep-link", {{"desktop", {{"schemes", {"quorvanta"}}}}}}};

    // The loop runs what is dispatched to it until SIGTERM.
    auto backend = std::make_unique<qv::shell::fake::FakeBackend>();
    backend->while_running([](qv::shell::fake::FakeBackend& loop) {
        const auto ending = [&] { return stop_requested != 0 || loop.quit_calls() > 0; };
        while (!ending()) (void)loop.pump_until(ending, std::chrono::milliseconds(20));
    });
    qv::shell::Builder builder(std::move(backend));
    builder
        .plugin(qv::shell::plugins::make_single_instance_plugin(
            [record_path](const qv::shell::ShellHandle&, std::vector<std::string> args, std::string cwd) {
                record(record_path, {{"second_instance", {{"cwd", cwd}, {"args", args}}}});
            }))
        .plugin(qv::shell::plugins::make_deep_link_plugin())
        .plugin(qv::shell::plugins::make_process_plugin())
        .setup([record_path](qv::shell::ShellHandle handle) -> qv::Result<void> {
            handle.listen(std::string(qv::shell::plugins::deep_link_event), [record_path](std::string_view payload) {
                record(record_path, {{"deep_link", std::string(payload)}});
            });
            const bool restarted = std::getenv("QV_LAUNCH_RESTARTED") != nullptr;
            record(record_path, {{"ready", {{"pid", ::getpid()}, {"current", current_links(handle)},
                                            {"restarted", restarted}}}});
            const auto args = qv::shell::launch_args();
            if (!restarted && std::find(args.begin(), args.end(), "--restart-once") != args.end()) {
                ::setenv("QV_LAUNCH_RESTARTED", "1", 1);
                qv::shell::CommandCall call("restart", nlohmann::json::object(), qv::shell::PayloadKind::json, "main", "main", handle,
                                            {[](nlohmann::json) {}, [](std::string) {}});
                handle.find_plugin("process")->invoke("restart", call);
            }
            return {};
        });
    auto app = builder.build(std::move(context));
    if (!app) {
        std::fprintf(stderr, "build failed: %s\n", app.error().c_str());
        return 1;
    }
    app->run();
    record(record_path, {{"exited", true}});
    return 0;
}
