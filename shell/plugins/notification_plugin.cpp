// Notifications: delivered to the desktop's notification service from the
// event loop, by calls that do not wait for its answer; the caller never
// waits and never hears back.

#include <memory>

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
        // Any thread may show one; the calls to the service go out from the
        // event loop, which counts them.
        handle_->run_on_main([in_flight = in_flight_, delivery = std::move(delivery)]() mutable {
            // A service that stops answering would otherwise gather calls
            // without end: past the bound a notification is dropped, as a
            // failed delivery is.
            if (*in_flight >= max_notifications_in_flight) return;
            ++*in_flight;
            platform::send_notification(std::move(delivery), [in_flight](Result<void>) { --*in_flight; });
        });
        return {};
    }

private:
    std::optional<ShellHandle> handle_;
    std::string app_name_;
    std::string app_id_;
    // Deliveries sent and not yet answered; event loop only. Shared with the
    // deliveries, which may outlive the plugin.
    std::shared_ptr<std::size_t> in_flight_ = std::make_shared<std::size_t>(0);
};

}  // namespace

std::unique_ptr<NotificationPlugin> make_notification_plugin() { return std::make_unique<NotificationPluginImpl>(); }

}  // namespace qv::shell::plugins
