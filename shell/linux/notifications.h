#pragma once
// Notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace qv::shell::freedesktop {

struct DesktopNotification {
    std::string app_name;       // the application's name, as the service shows it
    std::string desktop_entry;  // the desktop entry's name without ".desktop"
    std::string title;
    std::string body;           // plain text
};

// Delivers one notification and waits for the service's answer: its id.
Result<std::uint32_t> send_notification(const DesktopNotification& notification);

// `text` with "&", "<" and ">" written as entities, so a service that renders
// markup in bodies shows it as it is.
std::string escape_body_markup(std::string_view text);

}  // namespace qv::shell::freedesktop
