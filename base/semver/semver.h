#pragma once
// Semantic versions (SemVer 2.0.0): parse, canonical text, precedence.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace qv {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre;    // pre-release identifiers joined by ".", empty when none
    std::string build;  // build identifiers joined by ".", empty when none

    static Result<SemVer> parse(std::string_view text);
    // major.minor.patch, then "-" pre and "+" build when present.
    std::string to_string() const;
};

// SemVer precedence, with build metadata as the last tie-break (none ranks
// below any; identifiers one by one: numeric by value and below non-numeric,
// non-numeric in byte order, a shorter list below a longer one it starts).
std::strong_ordering compare(const SemVer& a, const SemVer& b);
inline bool operator==(const SemVer& a, const SemVer& b) { return compare(a, b) == 0; }
inline std::strong_ordering operator<=>(const SemVer& a, const SemVer& b) { return compare(a, b); }

}  // namespace qv
