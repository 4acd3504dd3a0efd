/*
 * Builds a shell app from a new in-memory backend, an app context with a fixed product name and
 * bundle identifier, and the caller's plugins. It keeps either the built app or the builder's
 * error text. Callers check built() first: handle() reads the app without checking, while
 * build_error() stays empty after a successful build.
 */
#pragma once
// A shell on the in-memory backend, built with the given plugins, for
// in-process plugin tests. The test's thread is the shell's main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/fake/fake_backend.h"
#include "shell/app_context.h"
#include "shell/plugin.h"
#include "shell/shell.h"

namespace qv::testing {

// Bundle identifier written into every TestShell context.
inline constexpr const char* test_bundle_identifier = "com.quorvanta.desktop.test";

// Default plugin settings: one deep-link entry whose desktop part lists a single scheme, nested as
// deep-link, then desktop, then schemes.
inline nlohmann::json deep_link_settings() { return {{"deep-link", {{"desktop", {{"schemes", {"quorvanta"}}}}}}}; }

class TestShell {
public:
    explicit TestShell(std::vector<std::unique_ptr<shell::Plugin>> plugins,
                       nlohmann::json plugin_settings = deep_link_settings()) {
        shell::AppContext context;
        context.config.product_name = "Quorvanta";
        context.config.bundle_identifier = test_bundle_identifier;
        context.config.plugins = std::move(plugin_settings);
        auto backend = std::make_unique<shell::fake::FakeBackend>();
        // Taken before the move below, because the unique_ptr is empty afterwards and only this
        // pointer still reaches the backend.
        backend_ = backend.get();
        shell::Builder builder(std::move(backend));
        for (auto& plugin : plugins) builder.plugin(std::move(plugin));
        auto app = builder.build(std::move(context));
        if (app) {
            app_.emplace(std::move(*app));
        } else {
            // The error text is kept only when build() reports failure; app_ then stays empty.
            build_error_ = app.error();
        }
    }

    bool built() const { return app_.has_value(); }
    const std::string& build_error() const { return build_error_; }
    // Dereferences app_ without a check, so it is valid only when built() is true.
    shell::ShellHandle handle() const { return app_->handle(); }
    shell::fake::FakeBackend& backend() { return *backend_; }

private:
    shell::fake::FakeBackend* backend_ = nullptr;
    std::optional<shell::App> app_;
    std::string build_error_;
};

}  // namespace qv::testing
