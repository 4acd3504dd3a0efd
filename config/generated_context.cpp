/*
 * Assembles the program's AppContext from fixed application settings, network settings, plugin
 * settings derived from the service origin, the given assets, package identity, the permission
 * catalogue and the grant table built from it, the window icon and the page scripts. An
 * unparseable version or a failed grant table ends the process through shell::fatal instead of
 * returning an error. context_on_thread runs the same assembly on a thread of a chosen stack size
 * and names that thread. The order inside generated_context matters, because later steps read
 * fields that earlier steps stored.
 */
#include "config/generated_context.h"

#include <exception>
#include <optional>
#include <string>
#include <system_error>

#include "config/build_settings.h"
#include "config/embedded/embedded.h"
#include "config/network_settings.h"
#include "config/permissions.h"
#include "shell/fatal.h"
#include "shell/platform/thread_name.h"
#include "shell/platform/thread_with_stack.h"
#include "shell/scripts/page_scripts.h"

namespace qv::config {
namespace {

shell::AppConfig app_config() {
    shell::AppConfig config;
    config.product_name = std::string(product::name);
    config.version = std::string(product::version);
    config.bundle_identifier = std::string(settings::bundle_identifier);
    config.enabled_capabilities = {"local", "remote-app"};
    config.global_page_api = true;
    config.offline_pages_dir = "../offline";
    config.icon_files = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                         "icons/icon.ico"};
    config.packaging = shell::Packaging{
        .macos_minimum_version = "10.13",
        .dmg_window_width = 660,
        .dmg_window_height = 400,
        .dmg_app_x = 180,
        .dmg_app_y = 170,
        .dmg_applications_x = 480,
        .dmg_applications_y = 170,
        .ios_minimum_version = "14.0",
        .android_min_sdk = 24,
        .rpm_release = "1",
    };
    return config;
}

shell::PackageIdentity package_identity() {
    auto version = SemVer::parse(product::version);
    // A product version that is not valid SemVer stops start-up here.
    if (!version) shell::fatal(version.error());
    return shell::PackageIdentity{
        .product_name = std::string(product::name),
        .version = std::move(version).value(),
        .authors = "",
        .description = "Quorvanta desktop shell",
        .package_name = "quorvanta-desktop",
    };
}

// For example, error 2 might read "No such file or directory (os error 2)"; the exact text comes
// from the error category.
std::string os_error_text(std::error_code error) {
    return error.message() + " (os error " + std::to_string(error.value()) + ")";
}

}  // namespace

nlohmann::json plugin_settings(std::string_view service_origin, std::string_view updater_pubkey) {
    nlohmann::json plugins = nlohmann::json::object();
    // The deep-link plugin registers one desktop scheme, the product's URL scheme.
    plugins["deep-link"] = {{"desktop", {{"schemes", {product::url_scheme}}}}};
    plugins["updater"] = {
        {"endpoints", {std::string(service_origin) + std::string(update_endpoint_path)}},
        {"pubkey", updater_pubkey},
    };
    return plugins;
}

shell::AppContext generated_context(std::unique_ptr<const shell::EmbeddedAssets> assets) {
    shell::AppContext context;
    context.config = app_config();
    context.config.network = network_settings();
    // Reads the service origin from the network settings, so those must be set first.
    context.config.plugins = plugin_settings(context.config.network.service_origin, settings::updater_pubkey);
    context.assets = std::move(assets);
    context.package = package_identity();
    context.manifests = permission_catalogue();
    // Built from the manifests stored just above and the same origin; a failure is fatal rather
    // than returned.
    auto grants = grant_table(context.manifests, context.config.network.service_origin);
    if (!grants) shell::fatal(grants.error());
    context.grants = std::move(grants).value();
    context.default_window_icon = program_window_icon();
    context.global_api_scripts = shell::global_api_scripts();
    return context;
}

shell::AppContext context_thread_main(std::unique_ptr<const shell::EmbeddedAssets> assets) {
    return generated_context(std::move(assets));
}

shell::AppContext context_on_thread(std::unique_ptr<const shell::EmbeddedAssets> assets, std::size_t stack_size) {
    constexpr std::string_view failure = "unable to create thread with 8MiB stack: ";
    std::optional<shell::AppContext> context;
    // context is filled inside the thread body and read after the call returns without error.
    const std::error_code error = shell::platform::run_on_thread_with_stack(stack_size, [&] {
        shell::platform::name_this_thread(context_thread_name);
        // The name is set before the assembly begins.
        try {
            context.emplace(context_thread_main(std::move(assets)));
        } catch (const std::exception& e) {
            // Out of memory; the whole process ends here, not at the join.
            shell::fatal(e.what());
        }
    });
    // A thread that could not be created ends the process, with the OS error's text and number
    // appended.
    if (error) shell::fatal(std::string(failure) + os_error_text(error));
    return std::move(*context);
}

}  // namespace qv::config
