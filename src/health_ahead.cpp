/*
 * Runs the health check once on a detached thread and hands its result to a later answer call:
 * send keeps the base's href with a shared future, and answer takes that result only for the same
 * href, and only once.
 */
#include "src/health_ahead.h"

#include <memory>
#include <system_error>
#include <thread>
#include <utility>

namespace qv::program {

HealthAhead::HealthAhead(std::function<bool(const Url& base)> check) : check_(std::move(check)) {}

void HealthAhead::send(const Url& base, std::function<void()> answered) {
    auto promise = std::make_shared<std::promise<bool>>();
    std::shared_future<bool> answer = promise->get_future().share();
    try {
        std::thread([promise, check = check_, base, answered] {
            promise->set_value(check(base));
            answered();
        }).detach();
    } catch (const std::system_error&) {
        answered();  // asked at its step instead
        return;
    }
    sent_for_ = base.href();
    answer_ = std::move(answer);
}

bool HealthAhead::answer(const Url& base) {
    if (sent_for_ && *sent_for_ == base.href() && answer_.valid()) {
        sent_for_.reset();
        // Blocks until the thread has set the value; emptying answer_ makes any later call ask
        // check_ itself.
        return std::exchange(answer_, {}).get();
    }
    return check_(base);
}

}  // namespace qv::program
