#pragma once
// A shell on the in-memory backend, built with the given plugins, for
// in-process plugin tests. The test's thread is the shell's main thread.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/fake/fake_backend.h"
#include "shell/plugin.h"
#include "shell/shell.h"
#include "tests/support/fake_shell.h"

namespace qv::testing {

inline constexpr const char* test_bundle_identifier = test_support::bundle_identifier;

inline nlohmann::json deep_link_settings() { return {{"deep-link", {{"desktop", {{"schemes", {"quorvanta"}}}}}}}; }

class TestShell {
public:
    explicit TestShell(std::vector<std::unique_ptr<shell::Plugin>> plugins,
                       nlohmann::json plugin_settings = deep_link_settings()) {
        shell::AppContext context = test_support::product_context();
        context.config.bundle_identifier = test_bundle_identifier;
        context.config.plugins = std::move(plugin_settings);
        shell_.build(std::move(context), std::move(plugins));
    }

    bool built() const { return shell_.built(); }
    const std::string& build_error() const { return shell_.build_error; }
    shell::ShellHandle handle() const { return shell_.handle(); }
    shell::fake::FakeBackend& backend() { return *shell_.fake; }

private:
    test_support::FakeShell shell_;
};

}  // namespace qv::testing
