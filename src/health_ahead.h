#pragma once
// The start-up health check, sent ahead: it leaves on a thread of its own as
// soon as the process is known to be the first instance, while the engine
// starts, and setup takes its answer at its own step.

#include <functional>
#include <future>
#include <optional>
#include <string>

#include "base/url/url.h"

namespace qv::program {

class HealthAhead {
public:
    explicit HealthAhead(std::function<bool(const Url& base)> check);

    // Sends check(base) on a detached thread; `answered` runs on that thread
    // once the answer is kept. When no thread can be started, nothing is sent
    // ahead and `answered` runs at once.
    void send(const Url& base, std::function<void()> answered);

    // The answer sent ahead for `base`, once (waiting for it while it is still
    // out); any other call asks `check` itself.
    bool answer(const Url& base);

private:
    std::function<bool(const Url&)> check_;
    std::optional<std::string> sent_for_;  // the base's href
    std::shared_future<bool> answer_;
};

}  // namespace qv::program
