// Notifications: handed to the worker pool, delivered to the desktop's
// notification service there; the caller never waits and never hears back.

#include "shell/platform/notifications.h"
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
        handle_->spawn([delivery = std::move(delivery)] { (void)platform::send_notification(delivery); });
        return {};
    }

private:
    std::optional<ShellHandle> handle_;
    std::string app_name_;
    std::string app_id_;
};

}  // namespace

std::unique_ptr<NotificationPlugin> make_notification_plugin() { return std::make_unique<NotificationPluginImpl>(); }

}  // namespace qv::shell::plugins
