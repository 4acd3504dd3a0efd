/*
 * Runs at most one opener request at a time for a lane. hand_over either starts a request or,
 * while one runs, overwrites the single waiting link. The completion callback clears running_ and
 * starts whatever waits.
 */
#include "src/handover_lane.h"

#include <utility>

#include "shell/plugins/plugins.h"

namespace qv::program {

void HandoverLane::hand_over(const shell::ShellHandle& handle, std::string url) {
    if (running_) {
        waiting_ = std::move(url);
        return;
    }
    start(handle, std::move(url));
}

void HandoverLane::start(const shell::ShellHandle& handle, std::string url) {
    auto* opener = handle.plugin<shell::plugins::OpenerPlugin>("opener");
    // Without the opener plugin nothing starts and running_ stays false, so the next link is tried
    // afresh.
    if (opener == nullptr) return;
    running_ = true;
    // Success and failure alike leave no trace. A lane gone with its window
    // starts nothing more.
    opener->open_url(std::move(url), std::nullopt, [lane = weak_from_this(), handle](const Result<void>&) {
        if (auto alive = lane.lock()) alive->finished(handle);
    });
}

void HandoverLane::finished(const shell::ShellHandle& handle) {
    running_ = false;
    if (!waiting_) return;
    std::string next = std::move(*waiting_);
    waiting_.reset();
    start(handle, std::move(next));
}

}  // namespace qv::program
