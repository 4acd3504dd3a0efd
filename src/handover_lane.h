#pragma once
// The links that one window's policies hand to the system, bounded so that a
// page cannot start the system's open tool without end: one hand-over runs at
// a time; one asked for meanwhile waits, a later one taking its place (the
// link asked for last is the one that counts); what waits goes with the
// window. The page's own open command is not bounded here: each of its
// calls is answered.

#include <memory>
#include <optional>
#include <string>

#include "shell/shell.h"

namespace qv::program {

class HandoverLane : public std::enable_shared_from_this<HandoverLane> {
public:
    // Event loop only. `url` is the link's serialised text.
    void hand_over(const shell::ShellHandle& handle, std::string url);

private:
    void start(const shell::ShellHandle& handle, std::string url);
    void finished(const shell::ShellHandle& handle);

    bool running_ = false;
    std::optional<std::string> waiting_;
};

}  // namespace qv::program
