#pragma once
// The service origin and every URL derived from it: the start page, the
// health endpoint and the targets of the program's own deep links.

#include <optional>
#include <string_view>

#include "base/url/url.h"
#include "config/product.h"
#include "shell/shell.h"

namespace qv::program {

inline constexpr std::string_view start_path = "/workorders";
inline constexpr std::string_view health_path = "/api/health";

// The parsed service origin of the application's context: parsed once, when
// the context was made (config::parse_service_origin says how).
const Url& remote_base_url(const shell::ShellHandle& handle);

// The service page, on `base`, for a link of product::url_scheme; none for
// any other scheme.
std::optional<Url> deep_link_target(const Url& base, const Url& link);

}  // namespace qv::program
