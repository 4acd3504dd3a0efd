#include "shell/worker_pool.h"

#include <algorithm>

namespace qv::shell {

WorkerPool::WorkerPool(std::size_t thread_count) : thread_count_(std::max<std::size_t>(thread_count, 1)) {}

WorkerPool::~WorkerPool() { stop(); }

bool WorkerPool::spawn(std::function<void()> task) {
    // Once the lock is let go, the task may run and let go of the pool's last
    // owner: the notify must not reach the state through `this`.
    const std::shared_ptr<State> state = state_;
    {
        std::lock_guard lock(state->mutex);
        if (state->stopping) return false;
        state->queue.push_back(std::move(task));
        // A new thread only when the waiting ones cannot take every queued task.
        if (threads_.size() < thread_count_ && state->idle < state->queue.size())
            threads_.emplace_back([state] { work(state); });
    }
    state->wake.notify_one();
    return true;
}

void WorkerPool::stop() {
    std::vector<std::thread> threads;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        threads.swap(threads_);
        dropped.swap(state_->queue);
    }
    state_->wake.notify_all();
    dropped.clear();  // outside the lock: a task's captures may hold the pool's owner
    for (auto& thread : threads) {
        // The pool's owner may be let go of on a worker; that worker cannot
        // join itself.
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();
        else thread.join();
    }
}

void WorkerPool::work(const std::shared_ptr<State>& state) {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(state->mutex);
            ++state->idle;
            state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
            --state->idle;
            if (state->stopping) return;
            task = std::move(state->queue.front());
            state->queue.pop_front();
        }
        try {
            task();
        } catch (...) {
            // A task's failure is its own; the worker goes on.
        }
    }
}

}  // namespace qv::shell
