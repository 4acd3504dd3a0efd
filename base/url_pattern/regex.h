#pragma once
// The regular expressions that URL Pattern compiles components to. The standard
// asks for ECMAScript regular expressions; ICU runs them here (see the .cpp).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/result.h"

namespace qv::url_pattern {

class Regex {
public:
    static Result<Regex> compile(const std::string& pattern, bool ignore_case);

    // The captures of a match of the whole input, index 1 onwards; none when it
    // does not match. An unmatched group is none.
    using Captures = std::vector<std::optional<std::string>>;
    std::optional<Captures> exec(std::string_view input) const;
    bool matches(std::string_view input) const;

private:
    struct Code;
    std::shared_ptr<const Code> code_;
};

}  // namespace qv::url_pattern
