/*
 * Collects desktop_reload_remote calls so that one health check serves all of them. request queues
 * each call under the mutex, and only the first call starts a worker. The worker posts its result
 * back to the main thread, where finish answers the whole queue.
 */
#include "src/remote_reload.h"

#include "src/app_windows.h"
#include "src/service_origin.h"

namespace qv::program {

void RemoteReload::request(shell::CommandCall call, const HealthCheck& check) {
    const shell::ShellHandle handle = call.handle();
    {
        const std::lock_guard lock(mutex_);
        waiting_.push_back(std::move(call));
        if (waiting_.size() > 1) return;  // joins the check that runs
    }
    Url base = remote_base_url(handle);
    // Taken before the check, so finish can tell whether the main window navigated while the check
    // ran.
    const std::uint64_t navigations = main_window_navigation_count();
    handle.spawn([self = shared_from_this(), handle, base = std::move(base), check, navigations] {
        const bool healthy = check(base);
        handle.run_on_main([self, handle, base, healthy, navigations] {
            self->finish(handle, base, healthy, navigations);
        });
    });
}

void RemoteReload::finish(const shell::ShellHandle& handle, const Url& base, bool healthy,
                          std::uint64_t navigations_before) {
    std::vector<shell::CommandCall> answered;
    {
        const std::lock_guard lock(mutex_);
        // Swapping empties the queue under the lock, so a call that arrives after this starts a
        // new check.
        answered.swap(waiting_);
    }
    Result<nlohmann::json> answer = nlohmann::json(false);
    if (healthy) {
        auto start = base.join(start_path);
        if (start) {
            if (main_window_navigation_count() == navigations_before) {
                navigate_main_window(handle, std::move(start).value());
            }
            // True is answered even when a navigation made during the check kept the window where
            // it was.
            answer = nlohmann::json(true);
        } else {
            answer = std::move(start).take_error();
        }
    }
    for (auto& call : answered) {
        if (answer) {
            call.resolve(*answer);
        } else {
            call.reject(answer.error());
        }
    }
}

}  // namespace qv::program
