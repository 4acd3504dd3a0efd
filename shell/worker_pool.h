#pragma once
// The shell's small pool of worker threads for asynchronous work (plugin
// deliveries, the second-launch callback). Threads start on first use.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qv::shell {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t thread_count = 2);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues `task`; false once the pool has stopped.
    bool spawn(std::function<void()> task);
    // Drops the queued tasks and joins the threads once their current task ends.
    void stop();

private:
    // Shared with the threads, so a worker that outlives the pool (it let go
    // of the pool's last owner itself) still finds it.
    struct State {
        std::mutex mutex;
        std::condition_variable wake;
        std::deque<std::function<void()>> queue;
        std::size_t idle = 0;  // threads waiting for a task
        bool stopping = false;
    };
    static void work(const std::shared_ptr<State>& state);

    std::size_t thread_count_ = 2;
    std::shared_ptr<State> state_ = std::make_shared<State>();
    std::vector<std::thread> threads_;  // guarded by state_->mutex
};

}  // namespace qv::shell
