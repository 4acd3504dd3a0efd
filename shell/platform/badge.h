#pragma once
// The application's badge: a count the system shows on the application's
// icon in the dock or launcher, one for the whole application.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result/result.h"

namespace qv::shell::platform {

class AppBadge {
public:
    virtual ~AppBadge() = default;
    // Shows `count` on the badge; none hides it.
    virtual Result<void> set_count(std::optional<std::int64_t> count) = 0;
};

// The badge of the application with this bundle identifier.
std::unique_ptr<AppBadge> make_app_badge(std::string_view app_id);

}  // namespace qv::shell::platform
