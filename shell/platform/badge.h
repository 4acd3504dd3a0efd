#pragma once
// The application's badge: a count the system shows on the application's
// icon in the dock or launcher, one for the whole application.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result/result.h"

namespace qv::shell::platform {

using BadgeSet = std::function<void(Result<void> set)>;

class AppBadge {
public:
    virtual ~AppBadge() = default;
    // Shows `count` on the badge; none hides it. Returns at once; `set` gets
    // the outcome on the calling thread's main context (the event loop's, in
    // the program) once it is known.
    virtual void set_count(std::optional<std::int64_t> count, BadgeSet set) = 0;
};

// The badge of the application with this bundle identifier.
std::unique_ptr<AppBadge> make_app_badge(std::string_view app_id);

}  // namespace qv::shell::platform
