/*
 * Builds the shell's network settings from the build's constants, parsing the service origin once
 * so the context carries both its text and its parsed form.
 */
#include "config/network_settings.h"

#include <string>

#include "config/build_settings.h"
#include "shell/fatal.h"

namespace qv::config {

Url parse_service_origin(std::string_view origin, std::string_view default_origin) {
    auto url = Url::parse(origin);
    if (url) return std::move(url).value();
    auto fallback = Url::parse(default_origin);
    // The first parse's error is dropped; only the default origin's error reaches the fatal
    // message.
    if (!fallback) shell::fatal("default url: " + fallback.error());
    return std::move(fallback).value();
}

shell::NetworkSettings network_settings() {
    return shell::NetworkSettings{
        .service_origin = std::string(settings::service_origin),
        .default_service_origin = std::string(settings::default_service_origin),
        .service_base_url = parse_service_origin(settings::service_origin, settings::default_service_origin),
        .extra_ca_file = std::string(settings::extra_ca_file),
    };
}

}  // namespace qv::config
