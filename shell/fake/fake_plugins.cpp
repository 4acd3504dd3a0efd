/*
 * Records each plugin call under a per-object mutex and answers it according to settings the test
 * makes. The notification fake records a show even when it then fails it. The opener calls back at
 * once or, once holding, queues the callback together with its already computed result until
 * answer_oldest releases it. The deep-link fake keeps the handle from start and emits through it
 * on delivery.
 */
#include "shell/fake/fake_plugins.h"

#include <nlohmann/json.hpp>

namespace qv::shell::fake {

Result<void> FakeNotificationPlugin::show(plugins::Notification notification) {
    std::lock_guard lock(mutex_);
    // Recorded before the failure check, so a failed show still appears in shown().
    shown_.push_back(std::move(notification));
    if (error_) return fail(*error_);
    return {};
}

std::vector<plugins::Notification> FakeNotificationPlugin::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

void FakeNotificationPlugin::fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

void FakeOpenerPlugin::open_url(std::string url, std::optional<std::string> with, OpenDone done) {
    Result<void> opened;
    {
        std::lock_guard lock(mutex_);
        opened_.push_back(OpenCall{std::move(url), std::move(with)});
        // The result is fixed at call time, so a later fail_with does not change answers that are
        // already held.
        if (error_) opened = fail(*error_);
        if (holding_) {
            held_.emplace_back(std::move(done), std::move(opened));
            return;
        }
    }
    // The callback is invoked outside the lock, so it may call open_url or opened() again.
    if (done) done(std::move(opened));
}

bool FakeOpenerPlugin::answer_oldest() {
    std::pair<OpenDone, Result<void>> oldest;
    {
        std::lock_guard lock(mutex_);
        if (held_.empty()) return false;
        oldest = std::move(held_.front());
        held_.pop_front();
    }
    // Held answers leave in call order, oldest first.
    if (oldest.first) oldest.first(std::move(oldest.second));
    return true;
}

std::vector<OpenCall> FakeOpenerPlugin::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

void FakeOpenerPlugin::fail_with(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    error_ = std::move(error);
}

Result<void> FakeDeepLinkPlugin::start(const ShellHandle& handle) {
    handle_ = handle;
    return {};
}

Result<std::optional<std::vector<Url>>> FakeDeepLinkPlugin::get_current() const {
    std::lock_guard lock(mutex_);
    return current_;
}

void FakeDeepLinkPlugin::deliver(std::vector<Url> urls) {
    nlohmann::json hrefs = nlohmann::json::array();
    for (const auto& url : urls) hrefs.push_back(url.href());
    // Before start there is no handle, so no event is emitted, but the links still become current;
    // the emit result is discarded.
    if (handle_) (void)handle_->emit(plugins::deep_link_event, hrefs.dump());
    set_current(std::move(urls));
}

void FakeDeepLinkPlugin::set_current(std::vector<Url> urls) {
    std::lock_guard lock(mutex_);
    current_ = std::move(urls);
}

}  // namespace qv::shell::fake
