#pragma once
// Recording stand-ins for the desktop-integration plugins, registered under
// the real plugins' names so the program finds them where it looks.

#include <deque>
#include <mutex>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include "shell/plugins/plugins.h"

namespace qv::shell::fake {

class FakeNotificationPlugin : public plugins::NotificationPlugin {
public:
    Result<void> show(plugins::Notification notification) override;
    std::vector<plugins::Notification> shown() const;
    // Later shows fail with `error` (none: they succeed again).
    void fail_with(std::optional<std::string> error);

private:
    mutable std::mutex mutex_;
    std::vector<plugins::Notification> shown_;
    std::optional<std::string> error_;
};

struct OpenCall {
    std::string url;
    std::optional<std::string> with;
    friend bool operator==(const OpenCall&, const OpenCall&) = default;
};

// Records each hand-over and answers it at once, on the caller's thread, or,
// while holding, when the test lets the oldest held one go.
class FakeOpenerPlugin : public plugins::OpenerPlugin {
public:
    void open_url(std::string url, std::optional<std::string> with, OpenDone done) override;
    std::vector<OpenCall> opened() const;
    void fail_with(std::optional<std::string> error);
    // Later hand-overs are answered only by answer_oldest(), as a tool that
    // takes its time would be.
    void hold_answers() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    // Answers the oldest held hand-over (on the caller's thread); false when
    // none is held.
    bool answer_oldest();

private:
    mutable std::mutex mutex_;
    std::vector<OpenCall> opened_;
    std::optional<std::string> error_;
    bool holding_ = false;
    std::deque<std::pair<OpenDone, Result<void>>> held_;
};

class FakeDeepLinkPlugin : public plugins::DeepLinkPlugin {
public:
    Result<void> start(const ShellHandle& handle) override;
    Result<std::optional<std::vector<Url>>> get_current() const override;
    // Emits the event with the links' JSON array, then keeps them as current.
    void deliver(std::vector<Url> urls) override;
    // The links present at launch, without an event.
    void set_current(std::vector<Url> urls);

private:
    std::optional<ShellHandle> handle_;
    mutable std::mutex mutex_;
    std::optional<std::vector<Url>> current_;
};

}  // namespace qv::shell::fake
