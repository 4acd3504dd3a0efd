#pragma once
// Work that reaches outside the process, kept to a few at a time: at most
// `running_limit` tasks run at once, the others wait in the order they came,
// at most `waiting_limit` of them; one past that is refused. For one thread
// (the event loop).

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>

namespace qv::shell::plugins {

class LimitedQueue {
public:
    // Called once by a task when it stops counting as running; later calls
    // do nothing. May be called inside the task or after the queue is gone.
    using Finished = std::function<void()>;
    using Task = std::function<void(Finished finished)>;

    LimitedQueue(std::size_t running_limit, std::size_t waiting_limit);
    // The tasks still waiting are dropped unrun; those running finish alone.
    ~LimitedQueue();
    LimitedQueue(const LimitedQueue&) = delete;
    LimitedQueue& operator=(const LimitedQueue&) = delete;

    // Runs `task` now when there is room, else queues it behind the others.
    // False when the queue is full: `task` is dropped unrun.
    bool submit(Task task);

    std::size_t running() const;
    std::size_t waiting() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qv::shell::plugins
