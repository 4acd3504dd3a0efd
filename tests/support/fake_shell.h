#pragma once
// A shell on the in-memory backend for in-process tests: the product's
// context and a builder over a fresh fake backend. The test's thread is the
// shell's main thread.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/app_context.h"
#include "shell/fake/fake_backend.h"
#include "shell/plugin.h"
#include "shell/shell.h"

namespace qv::test_support {

inline constexpr const char* product_name = "Quorvanta";
inline constexpr const char* bundle_identifier = "com.quorvanta.desktop.test";

// The context a shell under test starts from.
inline shell::AppContext product_context() {
    shell::AppContext context;
    context.config.product_name = product_name;
    return context;
}

// The built shell and its backend; a shell that did not build keeps the reason.
struct FakeShell {
    shell::fake::FakeBackend* fake = nullptr;
    std::unique_ptr<shell::App> app;
    std::string build_error;

    bool built() const { return app != nullptr; }
    shell::ShellHandle handle() const { return app->handle(); }

    void build(shell::AppContext context, std::vector<std::unique_ptr<shell::Plugin>> plugins,
               shell::CommandRouter router = nullptr, shell::SetupHook hook = nullptr) {
        auto backend = std::make_unique<shell::fake::FakeBackend>();
        fake = backend.get();
        shell::Builder builder(std::move(backend));
        for (auto& plugin : plugins) builder.plugin(std::move(plugin));
        if (router) builder.invoke_handler(std::move(router));
        if (hook) builder.setup(std::move(hook));
        auto made = builder.build(std::move(context));
        if (made) {
            app = std::make_unique<shell::App>(std::move(made).value());
        } else {
            build_error = made.error();
        }
    }
};

}  // namespace qv::test_support
