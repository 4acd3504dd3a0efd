#pragma once
// Native notifications: one delivery to the system's notification service.

#include <string>

#include "base/result/result.h"

namespace qv::shell::platform {

struct DesktopNotification {
    std::string app_name;  // the application's name, as the system shows it
    std::string app_id;    // the application's bundle identifier, which ties the notification to it
    std::string title;
    std::string body;      // plain text: shown as it is, never as markup
};

// Delivers one notification and waits for the service's answer (a worker's
// task, never the event loop's). Fails when no service can be reached or it
// refuses the notification.
Result<void> send_notification(const DesktopNotification& notification);

}  // namespace qv::shell::platform
