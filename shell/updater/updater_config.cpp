/*
 * Reads the updater's JSON settings into an UpdaterConfig, stopping at the first problem with a
 * message that names the field.
 */
#include "shell/updater/updater_config.h"

namespace qv::shell::updater {

Result<UpdaterConfig> read_updater_config(const nlohmann::json& settings) {
    if (!settings.is_object()) return fail("invalid updater settings: expected an object");
    UpdaterConfig config;

    auto endpoints = settings.find("endpoints");
    // A missing or null `endpoints` leaves the list empty, and make_updater later refuses that.
    if (endpoints != settings.end() && !endpoints->is_null()) {
        if (!endpoints->is_array()) return fail("invalid updater settings: `endpoints` must be an array of URLs");
        for (const auto& entry : *endpoints) {
            if (!entry.is_string()) return fail("invalid updater settings: `endpoints` must be an array of URLs");
            auto url = Url::parse(entry.get<std::string>());
            if (!url) return fail("invalid updater settings: endpoint `" + entry.get<std::string>() + "`: " + url.error());
            if (url->scheme() != "https") return fail(std::string(insecure_endpoint_error));
            config.endpoints.push_back(std::move(*url));
        }
    }

    auto pubkey = settings.find("pubkey");
    // `pubkey` must be present as a string; its content is not checked here.
    if (pubkey == settings.end() || !pubkey->is_string())
        return fail("invalid updater settings: missing field `pubkey`");
    config.pubkey = pubkey->get<std::string>();
    return config;
}

}  // namespace qv::shell::updater
