#pragma once
// RFC 3339 date-time ("2026-05-01T12:00:00Z", "...+02:00", with fractions).

#include <cstdint>
#include <string_view>

#include "base/result/result.h"

namespace qv::shell::updater {

struct Timestamp {
    std::int64_t unix_seconds = 0;  // UTC
    std::uint32_t nanoseconds = 0;
    std::int32_t offset_minutes = 0;  // the offset the text was written in
};

// https://www.rfc-editor.org/rfc/rfc3339#section-5.6 (date-time). "T" and
// "Z" may be lower case, as section 5.6 allows.
Result<Timestamp> parse_rfc3339(std::string_view text);

}  // namespace qv::shell::updater
