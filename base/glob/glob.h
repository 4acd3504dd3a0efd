#pragma once
// Window-label globs: literal characters and "*", matched against the whole
// label, case-sensitive. Compiled once, matched many times without allocating.

#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"

namespace qv {

class Glob {
public:
    static Result<Glob> compile(std::string_view pattern);
    bool matches(std::string_view label) const noexcept;
    const std::string& text() const { return text_; }

private:
    std::string text_;
    std::vector<std::string> literals_;  // the pieces between the "*"s
    bool leading_star_ = false;
    bool trailing_star_ = false;
};

}  // namespace qv
