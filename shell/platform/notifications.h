#pragma once
// Native notifications: one delivery to the system's notification service.

#include <chrono>
#include <functional>
#include <string>

#include "base/result/result.h"

namespace qv::shell::platform {

struct DesktopNotification {
    std::string app_name;  // the application's name, as the system shows it
    std::string app_id;    // the application's bundle identifier, which ties the notification to it
    std::string title;
    std::string body;      // plain text: shown as it is, never as markup
};

using NotificationSent = std::function<void(Result<void> sent)>;

// How long one call to the notification service may go unanswered.
inline constexpr std::chrono::milliseconds notification_call_timeout{5000};

// Delivers one notification without waiting for the service: the calls go out
// from the calling thread's main context (its thread-default one: the event
// loop's, in the program), and `sent` gets the outcome there. Fails when no
// service can be reached, it refuses the notification or a call goes
// unanswered for notification_call_timeout.
void send_notification(DesktopNotification notification, NotificationSent sent);

}  // namespace qv::shell::platform
