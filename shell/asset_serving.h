#pragma once
// How the shell answers a request under its embedded-page scheme.

#include <string_view>

#include "base/result/result.h"
#include "shell/embedded_assets.h"

namespace qv::shell {

// The scheme under which the shell serves the embedded pages (local content).
inline constexpr std::string_view app_asset_scheme = "qv-app";

// path of the requested URL -> the file's bytes and content type, or
// "asset not found: " + p.
Result<ServedAsset> serve_asset(const EmbeddedAssets& assets, std::string_view url_path);

}  // namespace qv::shell
