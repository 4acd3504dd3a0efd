#pragma once
// Everything the shell is built from: made once at start-up, then only read.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/semver/semver.h"
#include "base/url/url.h"
#include "shell/acl/catalogue.h"
#include "shell/acl/grant_table.h"
#include "shell/embedded_assets.h"

namespace qv::shell {

struct Packaging {
    std::string macos_minimum_version;
    std::uint32_t dmg_window_width = 0;
    std::uint32_t dmg_window_height = 0;
    std::int32_t dmg_app_x = 0, dmg_app_y = 0;
    std::int32_t dmg_applications_x = 0, dmg_applications_y = 0;
    std::string ios_minimum_version;
    std::uint32_t android_min_sdk = 0;
    std::string rpm_release;
};

// What this build knows of the service and of the trust its HTTP clients and
// web view give it; the shell and the program both read it here.
struct NetworkSettings {
    std::string service_origin;          // "https://" + host
    std::string default_service_origin;  // the built-in default of service_origin
    // service_origin parsed once, when the context is made (its default when
    // it does not parse); every URL of the service is joined to it. None only
    // in a context made without the build's settings.
    std::optional<Url> service_base_url;
    // A CA certificate (PEM file) trusted besides the system's roots: set in
    // the test variant only, empty in the release build.
    std::string extra_ca_file;
};

struct AppConfig {
    std::string product_name;
    std::string version;
    std::string bundle_identifier;
    std::vector<std::string> enabled_capabilities;
    bool global_page_api = false;
    std::string offline_pages_dir;
    std::vector<std::string> icon_files;
    Packaging packaging;
    nlohmann::json plugins = nlohmann::json::object();
    NetworkSettings network;
};

struct PackageIdentity {
    std::string product_name;
    SemVer version;
    std::string authors;
    std::string description;
    std::string package_name;
};

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;  // straight RGBA, top row first; compiled-in data
};

// The six page scripts, in order: core, deep-link, notification, opener,
// process, updater. Compiled-in data, referred to in place.
struct GlobalApiScripts {
    std::vector<std::string_view> scripts;
};

struct AppContext {
    AppConfig config;
    std::unique_ptr<const EmbeddedAssets> assets;
    WindowIcon default_window_icon;
    PackageIdentity package;
    acl::Catalogue manifests;
    acl::GrantTable grants;
    GlobalApiScripts global_api_scripts;
};

}  // namespace qv::shell
