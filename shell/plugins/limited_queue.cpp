#include "shell/plugins/limited_queue.h"

#include <utility>

namespace qv::shell::plugins {

// Shared with the Finished callbacks, which may outlive the queue.
struct LimitedQueue::State : std::enable_shared_from_this<State> {
    std::size_t running_limit = 1;
    std::size_t waiting_limit = 0;
    std::size_t running = 0;
    std::deque<Task> waiting;
    bool closed = false;    // the queue is gone: nothing more starts
    bool starting = false;  // start_waiting is on the stack

    Finished finished_once() {
        return [state = shared_from_this(), done = std::make_shared<bool>(false)] {
            if (std::exchange(*done, true)) return;
            --state->running;
            state->start_waiting();
        };
    }

    // A task that finishes inside its own start returns here rather than
    // starting the next one deeper in the stack.
    void start_waiting() {
        if (starting) return;
        starting = true;
        while (!closed && running < running_limit && !waiting.empty()) {
            Task task = std::move(waiting.front());
            waiting.pop_front();
            ++running;
            task(finished_once());
        }
        starting = false;
    }
};

LimitedQueue::LimitedQueue(std::size_t running_limit, std::size_t waiting_limit)
    : state_(std::make_shared<State>()) {
    state_->running_limit = running_limit;
    state_->waiting_limit = waiting_limit;
}

LimitedQueue::~LimitedQueue() {
    state_->closed = true;
    state_->waiting.clear();
}

bool LimitedQueue::submit(Task task) {
    State& state = *state_;
    if (state.closed) return false;
    const bool room_now = state.running < state.running_limit && state.waiting.empty();
    if (!room_now && state.waiting.size() >= state.waiting_limit) return false;
    state.waiting.push_back(std::move(task));
    state.start_waiting();
    return true;
}

std::size_t LimitedQueue::running() const { return state_->running; }

std::size_t LimitedQueue::waiting() const { return state_->waiting.size(); }

}  // namespace qv::shell::plugins
