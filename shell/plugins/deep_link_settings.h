#pragma once
// The deep-link plugin's settings: plugins["deep-link"]["desktop"]["schemes"].

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result/result.h"

namespace qv::shell::plugins {

// The URL schemes, in lower case (schemes compare without regard to case).
// No "deep-link" settings: no schemes. Settings of another form: an error.
Result<std::vector<std::string>> deep_link_schemes(const nlohmann::json& plugin_settings);

}  // namespace qv::shell::plugins
