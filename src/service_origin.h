#pragma once
// The service origin and every URL derived from it: the start page, the
// health endpoint and the targets of the program's own deep links.

#include <optional>
#include <string_view>

#include "base/result/result.h"
#include "base/url/url.h"
#include "config/product.h"

namespace qv::program {

inline constexpr std::string_view start_path = "/workorders";
inline constexpr std::string_view health_path = "/api/health";

// The parsed build-time service origin, or its built-in default when it does
// not parse; ends the process with "default url: {error}" when neither does.
// Parsed anew on every call.
Url remote_base_url();

// `origin` parsed, else `fallback` parsed, else the fallback's parse error.
Result<Url> parse_service_origin(std::string_view origin, std::string_view fallback);

// The service page for a link of product::url_scheme; none for any other scheme.
std::optional<Url> deep_link_target(const Url& link);

}  // namespace qv::program
