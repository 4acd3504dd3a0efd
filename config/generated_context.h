#pragma once
// The application context: made once per process, at start-up, on a thread of
// its own, and handed to the shell builder.

#include <cstddef>
#include <memory>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/product.h"
#include "shell/app_context.h"
#include "shell/embedded_assets.h"

namespace qv::config {

inline constexpr std::string_view update_endpoint_path =
    "/api/public/desktop/latest?target={{target}}&arch={{arch}}&current={{current_version}}";

inline constexpr std::size_t context_thread_stack_size = 8 * 1024 * 1024;
// Short enough for every system to keep whole.
inline constexpr char context_thread_name[] = "qv-gen-context";

// The plugins' settings, keyed by plugin name: "deep-link" and "updater".
nlohmann::json plugin_settings(std::string_view service_origin, std::string_view updater_pubkey);

// The whole record from the built-in constants; `assets` becomes its table.
// Ends the process when a part of it cannot be made.
shell::AppContext generated_context(std::unique_ptr<const shell::EmbeddedAssets> assets);

// The body of the context thread.
shell::AppContext context_thread_main(std::unique_ptr<const shell::EmbeddedAssets> assets);

// Runs context_thread_main on the context thread (its stack `stack_size`
// bytes), waits for it and hands back its record. A thread that cannot be
// created ends the process: "unable to create thread with 8MiB stack: {error}".
shell::AppContext context_on_thread(std::unique_ptr<const shell::EmbeddedAssets> assets,
                                    std::size_t stack_size = context_thread_stack_size);

}  // namespace qv::config
