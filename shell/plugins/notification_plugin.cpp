// Notifications: delivered to the desktop's notification service from the
// event loop, by calls that do not wait for its answer; the caller never
// waits and never hears back.

#include <memory>

#include "shell/platform/notifications.h"
#include "shell/plugins/limited_queue.h"
#include "shell/plugins/plugins.h"
#include "shell/scripts/page_scripts.h"

namespace qv::shell::plugins {
namespace {

class NotificationPluginImpl final : public NotificationPlugin {
public:
    Result<void> start(const ShellHandle& handle) override {
        handle_ = handle;
        app_name_ = handle.context().config.product_name;
        app_id_ = handle.context().config.bundle_identifier;
        return {};
    }

    // The page's window.Notification, answered by this plugin's commands.
    std::vector<std::string_view> page_scripts() const override { return {notification_page_script()}; }

    Result<void> show(Notification notification) override {
        if (!handle_) return fail("the notification plugin has not started");
        platform::DesktopNotification delivery{app_name_, app_id_, std::move(notification.title),
                                               std::move(notification.body)};
        // Any thread may show one; the calls to the service go out from the
        // event loop, which keeps them in order and bounded: a service that
        // stops answering would otherwise gather calls without end. Past the
        // bound a notification is dropped, as a failed delivery is.
        handle_->run_on_main([deliveries = deliveries_, delivery = std::move(delivery)]() mutable {
            (void)deliveries->submit([delivery = std::move(delivery)](LimitedQueue::Finished finished) mutable {
                platform::send_notification(std::move(delivery),
                                            [finished = std::move(finished)](Result<void>) { finished(); });
            });
        });
        return {};
    }

private:
    std::optional<ShellHandle> handle_;
    std::string app_name_;
    std::string app_id_;
    // Event loop only; shared with the deliveries on their way, which may
    // outlive the plugin.
    std::shared_ptr<LimitedQueue> deliveries_ =
        std::make_shared<LimitedQueue>(max_notifications_in_flight, max_notifications_waiting);
};

}  // namespace

std::unique_ptr<NotificationPlugin> make_notification_plugin() { return std::make_unique<NotificationPluginImpl>(); }

}  // namespace qv::shell::plugins
