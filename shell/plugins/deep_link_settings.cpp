/*
 * Reads the deep-link schemes from the plugins' settings object. It checks the form of each level
 * and lower-cases every scheme, so later lookups can compare by exact match.
 */
#include "shell/plugins/deep_link_settings.h"

#include "base/text/ascii.h"

namespace qv::shell::plugins {

Result<std::vector<std::string>> deep_link_schemes(const nlohmann::json& plugin_settings) {
    // No settings object or no "deep-link" key means no schemes, not an error.
    if (!plugin_settings.is_object() || !plugin_settings.contains("deep-link")) return std::vector<std::string>{};
    const auto& settings = plugin_settings["deep-link"];
    const auto invalid = [](std::string_view why) { return fail("invalid deep-link settings: " + std::string(why)); };
    if (!settings.is_object() || !settings.contains("desktop") || !settings["desktop"].is_object()) {
        return invalid("expected an object with the key \"desktop\"");
    }
    const auto& desktop = settings["desktop"];
    if (!desktop.contains("schemes")) return std::vector<std::string>{};
    if (!desktop["schemes"].is_array()) return invalid("\"schemes\" is not an array");
    std::vector<std::string> schemes;
    for (const auto& entry : desktop["schemes"]) {
        // One non-string entry fails the whole list; the schemes read before it are dropped.
        if (!entry.is_string()) return invalid("a scheme is not a string");
        std::string scheme = entry.get<std::string>();
        // Only ASCII letters change, so "MyApp" and "myapp" become the same entry.
        text::make_ascii_lowercase(scheme);
        schemes.push_back(std::move(scheme));
    }
    return schemes;
}

}  // namespace qv::shell::plugins
