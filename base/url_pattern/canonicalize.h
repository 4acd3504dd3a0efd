#pragma once
// Encoding callbacks of URL Pattern: https://urlpattern.spec.whatwg.org/#canon-encoding-callbacks
// Each turns a fixed piece of a component into its canonical URL form, or fails.

#include <optional>
#include <string>
#include <string_view>

#include "base/result/result.h"

namespace qv::url_pattern {

Result<std::string> canonicalize_protocol(std::string_view value);
Result<std::string> canonicalize_username(std::string_view value);
Result<std::string> canonicalize_password(std::string_view value);
Result<std::string> canonicalize_hostname(std::string_view value);
Result<std::string> canonicalize_ipv6_hostname(std::string_view value);
Result<std::string> canonicalize_port(std::string_view value, std::optional<std::string_view> protocol);
Result<std::string> canonicalize_pathname(std::string_view value);
Result<std::string> canonicalize_opaque_pathname(std::string_view value);
Result<std::string> canonicalize_search(std::string_view value);
Result<std::string> canonicalize_hash(std::string_view value);

}  // namespace qv::url_pattern
