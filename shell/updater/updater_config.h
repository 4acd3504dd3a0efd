#pragma once
// The updater's settings, read once when the plugin starts.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result/result.h"
#include "base/url/url.h"

namespace qv::shell::updater {

struct UpdaterConfig {
    std::vector<Url> endpoints;  // URL templates, tried in order
    std::string pubkey;          // base64 of a minisign public-key text
};

inline constexpr std::string_view insecure_endpoint_error =
    "The configured updater endpoint must use a secure protocol like `https`.";

// Reads {"endpoints": [text...], "pubkey": text}. Every endpoint must parse as
// a URL and use exactly the scheme "https".
Result<UpdaterConfig> read_updater_config(const nlohmann::json& settings);

}  // namespace qv::shell::updater
