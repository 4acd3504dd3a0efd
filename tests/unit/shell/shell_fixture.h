#pragma once
// A shell built on the in-memory backend, with grants written out by hand.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "base/glob/glob.h"
#include "shell/acl/grant_table.h"
#include "shell/app_context.h"
#include "shell/core.h"
#include "shell/fake/fake_backend.h"
#include "shell/plugin.h"
#include "shell/shell.h"
#include "tests/support/fake_shell.h"

namespace qv::shell::testing {

inline acl::CommandGrant local_grant(const std::vector<std::string>& window_globs) {
    acl::CommandGrant grant;
    grant.content_origin = acl::LocalContent{};
    for (const auto& text : window_globs) grant.window_globs.push_back(Glob::compile(text).value());
    return grant;
}

// Local content in "main" may call these commands; nothing else is granted.
inline AppContext context_granting(const std::vector<std::string>& commands) {
    AppContext context = test_support::product_context();
    for (const auto& command : commands) context.grants.allowed[command].push_back(local_grant({"main"}));
    return context;
}

// A test name from a case's description.
inline std::string case_name(const char* what) {
    std::string name;
    for (const char* p = what; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// The engine's URL for the shell's embedded offline page.
inline const std::string local_page = "qv-app://localhost/index.html";

// A plugin that records its life in a shared log and answers one command.
class RecordingPlugin : public Plugin {
public:
    RecordingPlugin(std::string name, std::vector<std::string>& log, std::string refusal = {})
        : name_(std::move(name)), log_(log), refusal_(std::move(refusal)) {}
    std::string_view name() const override { return name_; }
    Result<void> start(const ShellHandle&) override {
        log_.push_back("start " + name_);
        if (!refusal_.empty()) return fail(refusal_);
        return {};
    }
    std::vector<std::string_view> page_scripts() const override { return {name_}; }
    bool invoke(std::string_view command, CommandCall& call) override {
        if (command != "ping") return false;
        call.resolve(nlohmann::json{{"plugin", name_}, {"args", call.args()}});
        return true;
    }
    void on_exit() override { log_.push_back("exit " + name_); }

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::string refusal_;
};

// Builds a shell on a fake backend; the backend stays reachable through `fake`.
struct TestShell : test_support::FakeShell {
    explicit TestShell(AppContext context, CommandRouter router = nullptr, SetupHook hook = nullptr,
                       std::vector<std::unique_ptr<Plugin>> plugins = {}) {
        build(std::move(context), std::move(plugins), std::move(router), std::move(hook));
        if (!built()) ADD_FAILURE() << build_error;
    }
};

}  // namespace qv::shell::testing
