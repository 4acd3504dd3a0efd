#pragma once
// The program on the in-memory shell: the fake backend, the recording
// plugins under their real names, and stand-ins for the network, the
// updater and the update thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "base/url/url.h"
#include "config/network_settings.h"
#include "shell/app_context.h"
#include "shell/fake/fake_backend.h"
#include "shell/fake/fake_plugins.h"
#include "shell/shell.h"
#include "shell/updater/updater.h"
#include "src/service_origin.h"
#include "src/services.h"
#include "tests/support/fake_shell.h"

namespace qv::program::testing {

inline Url url(std::string_view text) {
    auto parsed = Url::parse(text);
    EXPECT_TRUE(parsed) << text << ": " << (parsed ? "" : parsed.error());
    return parsed ? std::move(parsed).value() : Url::parse("about:invalid").value();
}

// The network settings of this build (the test variant's), as its context
// carries them, and its parsed service origin.
inline const shell::NetworkSettings& network() {
    static const shell::NetworkSettings settings = config::network_settings();
    return settings;
}
inline const Url& base_url() { return *network().service_base_url; }

// A page on the service origin of this build.
inline std::string service(std::string_view path) { return base_url().origin() + std::string(path); }

// What bringing the main window forward asks of the shell, after the
// navigation to `url` when there is one.
inline std::vector<shell::fake::WindowOp> brought_forward(std::optional<std::string> url) {
    using shell::fake::WindowOp;
    std::vector<WindowOp> ops;
    if (url) ops.push_back({WindowOp::Kind::navigate, "main", std::move(url), std::nullopt});
    for (const auto kind : {WindowOp::Kind::unminimize, WindowOp::Kind::show, WindowOp::Kind::focus}) {
        ops.push_back({kind, "main", std::nullopt, std::nullopt});
    }
    return ops;
}

// The main window's sizes: 1440 x 900, at least 1024 x 700.
inline void expect_main_window_sizes(const shell::WindowSpec& spec) {
    ASSERT_TRUE(spec.inner_size);
    EXPECT_EQ(spec.inner_size->width, 1440.0);
    EXPECT_EQ(spec.inner_size->height, 900.0);
    ASSERT_TRUE(spec.min_inner_size);
    EXPECT_EQ(spec.min_inner_size->width, 1024.0);
    EXPECT_EQ(spec.min_inner_size->height, 700.0);
    EXPECT_TRUE(spec.centered);
}

// One scripted update cycle of the fake updater.
// A step of the updater that runs out of memory (throws std::bad_alloc).
enum class ThrowingStep : std::uint8_t { none, check, install };

struct UpdateScript {
    std::optional<std::string> build_error;
    std::optional<std::string> check_error;
    std::optional<std::string> offered_version;  // none: no update
    std::optional<std::string> install_error;
    ThrowingStep throws = ThrowingStep::none;
};

struct UpdaterLog {
    std::atomic<int> builds = 0;
    std::atomic<int> checks = 0;
    std::atomic<int> installs = 0;
};

class FakeAvailableUpdate : public shell::updater::AvailableUpdate {
public:
    FakeAvailableUpdate(std::string version, std::optional<std::string> error, bool throws, UpdaterLog& log)
        : version_(std::move(version)), error_(std::move(error)), throws_(throws), log_(log) {}
    const std::string& version() const override { return version_; }
    Result<void> download_and_install(const shell::updater::ChunkCallback& on_chunk,
                                      const shell::updater::DownloadCompleteCallback& on_complete) override {
        ++log_.installs;
        on_chunk(16, 32);
        on_complete();
        if (throws_) throw std::bad_alloc();
        if (error_) return fail(*error_);
        return {};
    }

private:
    std::string version_;
    std::optional<std::string> error_;
    bool throws_ = false;
    UpdaterLog& log_;
};

class FakeUpdater : public shell::updater::Updater {
public:
    FakeUpdater(UpdateScript script, UpdaterLog& log) : script_(std::move(script)), log_(log) {}
    Result<std::unique_ptr<shell::updater::AvailableUpdate>> check() override {
        ++log_.checks;
        if (script_.throws == ThrowingStep::check) throw std::bad_alloc();
        if (script_.check_error) return fail(*script_.check_error);
        if (!script_.offered_version) return std::unique_ptr<shell::updater::AvailableUpdate>();
        return std::unique_ptr<shell::updater::AvailableUpdate>(std::make_unique<FakeAvailableUpdate>(
            *script_.offered_version, script_.install_error, script_.throws == ThrowingStep::install, log_));
    }

private:
    UpdateScript script_;
    UpdaterLog& log_;
};

class FakeUpdaterPlugin : public shell::updater::UpdaterPlugin {
public:
    explicit FakeUpdaterPlugin(UpdateScript script, std::optional<std::string> refusal = std::nullopt)
        : script_(std::move(script)), refusal_(std::move(refusal)) {}
    Result<void> start(const shell::ShellHandle&) override {
        if (refusal_) return fail(*refusal_);
        return {};
    }
    Result<std::unique_ptr<shell::updater::Updater>> build_updater() const override {
        ++log.builds;
        if (script_.build_error) return fail(*script_.build_error);
        return std::unique_ptr<shell::updater::Updater>(std::make_unique<FakeUpdater>(script_, log));
    }
    mutable UpdaterLog log;

private:
    UpdateScript script_;
    std::optional<std::string> refusal_;
};

// A shell with the fake backend and the deep-link, opener and notification
// stand-ins, built but with no setup run.
struct ProgramShell : test_support::FakeShell {
    shell::fake::FakeDeepLinkPlugin* deep_link = nullptr;
    shell::fake::FakeOpenerPlugin* opener = nullptr;
    shell::fake::FakeNotificationPlugin* notifications = nullptr;

    explicit ProgramShell(shell::AppContext context = {}, std::unique_ptr<shell::plugins::DeepLinkPlugin> links = nullptr,
                          shell::CommandRouter router = nullptr) {
        std::vector<std::unique_ptr<shell::Plugin>> plugins;
        if (!links) {
            auto fake_links = std::make_unique<shell::fake::FakeDeepLinkPlugin>();
            deep_link = fake_links.get();
            links = std::move(fake_links);
        }
        plugins.push_back(std::move(links));
        auto fake_opener = std::make_unique<shell::fake::FakeOpenerPlugin>();
        opener = fake_opener.get();
        plugins.push_back(std::move(fake_opener));
        auto fake_notifications = std::make_unique<shell::fake::FakeNotificationPlugin>();
        notifications = fake_notifications.get();
        plugins.push_back(std::move(fake_notifications));
        context.config.product_name = test_support::product_name;
        if (context.config.network.service_origin.empty()) context.config.network = network();
        build(std::move(context), std::move(plugins), std::move(router));
        if (!built()) ADD_FAILURE() << build_error;
    }

    std::vector<std::string> opened_urls() const {
        std::vector<std::string> urls;
        for (const auto& call : opener->opened()) urls.push_back(call.url);
        return urls;
    }
};

// The URLs the windows were sent to, in order.
inline std::vector<std::string> navigations(const ProgramShell& shell) {
    std::vector<std::string> urls;
    for (const auto& op : shell.fake->ops())
        if (op.kind == shell::fake::WindowOp::Kind::navigate) urls.push_back(op.url.value_or(""));
    return urls;
}

// What the stand-in update thread saw; shared with the detached thread,
// which may outlive the test that started it.
struct UpdateThreadRecord {
    std::atomic<int> runs = 0;
    std::atomic<bool> saw_main_window = false;
};

// Services that answer the health check as told and record the update thread.
struct StandInServices {
    bool healthy = true;
    std::vector<std::string> health_checks;  // the base URLs asked
    // When set, a check waits for it before it answers (as a slow service would).
    std::shared_future<void> hold_check;
    // When set, runs while the check is out (what the event loop does meanwhile).
    std::function<void()> during_check;
    std::shared_ptr<UpdateThreadRecord> update_thread = std::make_shared<UpdateThreadRecord>();
    FakeUpdaterPlugin* updater = nullptr;
    UpdateScript update_script;
    std::optional<std::string> updater_refusal;

    Services services() {
        Services s;
        s.check_health = [this](const Url& base) {
            health_checks.push_back(base.href());
            if (during_check) during_check();
            if (hold_check.valid()) hold_check.wait();
            return healthy;
        };
        s.update_loop = [record = update_thread](shell::ShellHandle handle) {
            record->saw_main_window = static_cast<bool>(handle.get_window("main"));
            ++record->runs;
        };
        s.make_updater = [this] {
            auto plugin = std::make_unique<FakeUpdaterPlugin>(update_script, updater_refusal);
            updater = plugin.get();
            return plugin;
        };
        return s;
    }
};

}  // namespace qv::program::testing
