#pragma once
// The build's network settings as the context carries them: the service
// origin (as text and parsed, once) and the extra CA of the test variant.

#include <string_view>

#include "base/url/url.h"
#include "shell/app_context.h"

namespace qv::config {

// remote_base_url's reading of the origin: `origin` parsed; when it does not
// parse, `default_origin` parsed, silently (the build refuses such an
// origin); when neither parses, the process ends with "default url: {error}".
Url parse_service_origin(std::string_view origin, std::string_view default_origin);

// The settings of this build, the origin parsed by parse_service_origin.
shell::NetworkSettings network_settings();

}  // namespace qv::config
