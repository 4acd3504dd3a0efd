// Windows: building, operations asked from any thread, and the per-window
// policies the backend asks about.

#include <gtest/gtest.h>

#include <thread>

#include "shell_fixture.h"

namespace qv::shell {
namespace {

using fake::WindowOp;
using Kind = WindowOp::Kind;

// Parses and unwraps; meant only for literal URLs in these tests.
Url url(std::string_view text) { return Url::parse(text).value(); }

struct Windows : ::testing::Test {
    // Each test gets a fresh shell whose fake backend records window builds and operations; handle
    // is copied from it when the fixture is constructed.
    testing::TestShell shell{testing::context_granting({})};
    ShellHandle handle = shell.handle();

    // A failed build records a test failure but returns nullptr instead of stopping, so callers
    // can still check the pointer themselves.
    std::shared_ptr<AppWindow> build(WindowBuilder&& builder) {
        auto built = builder.build();
        // The conditional avoids calling error() on a successful result.
        EXPECT_TRUE(built) << (built ? "" : built.error());
        return built ? *built : nullptr;
    }
    std::shared_ptr<AppWindow> build(const std::string& label) {
        return build(WindowBuilder(handle, label, ExternalPage{url("https://quorvanta.example/workorders")}));
    }
};

// Every builder setting must arrive unchanged in the WindowSpec that the backend receives.
TEST_F(Windows, TheBackendReceivesTheWholeSpec) {
    build(std::move(WindowBuilder(handle, "main", ExternalPage{url("https://quorvanta.example/workorders")})
                                .title("Quorvanta")
                                .inner_size(1440, 900)
                                .min_inner_size(1024, 700)
                                .center()
                                .initialization_script_main_frame("window.x=1;")
                                .on_navigation([](const Url&) { return true; })));
    auto window = shell.fake->window("main");
    ASSERT_TRUE(window);
    const WindowSpec& spec = window->spec;
    EXPECT_EQ(std::get<ExternalPage>(spec.page).url.href(), "https://quorvanta.example/workorders");
    EXPECT_EQ(spec.title, "Quorvanta");
    ASSERT_TRUE(spec.inner_size && spec.min_inner_size);
    EXPECT_EQ(spec.inner_size->width, 1440);
    EXPECT_EQ(spec.min_inner_size->height, 700);
    EXPECT_TRUE(spec.centered);
    // center() sets centered but leaves position empty.
    EXPECT_FALSE(spec.position);
    EXPECT_EQ(spec.main_frame_init_scripts, std::vector<std::string>{"window.x=1;"});
    EXPECT_TRUE(window->had_navigation_handler);
    // No new-window policy was given, so the backend must not see a handler for it.
    EXPECT_FALSE(window->had_new_window_handler);
}

TEST_F(Windows, LabelsAreUniqueAndAFailedBuildLeavesTheLabelFree) {
    // Only the next build fails; the label must not stay reserved after that failure.
    shell.fake->fail_next_window_build("no display");
    auto failed = WindowBuilder(handle, "win-2", EmbeddedPage{"index.html"}).build();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "no display");
    EXPECT_EQ(handle.get_window("win-2"), nullptr);

    ASSERT_TRUE(build("win-2"));
    // After a successful build, a second window with the same label is refused.
    auto again = WindowBuilder(handle, "win-2", EmbeddedPage{"index.html"}).build();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "a window with label `win-2` already exists");
}

TEST_F(Windows, WindowsAreBuiltOnTheMainThreadOnly) {
    // Starts as a failure, so that if the thread never assigns a result, the test still fails with
    // a message of its own.
    Result<std::shared_ptr<AppWindow>> built = fail("not run");
    // The test body runs on the thread the shell treats as main; a build from any other thread
    // must be refused.
    std::thread([&] { built = WindowBuilder(handle, "main", EmbeddedPage{"index.html"}).build(); }).join();
    ASSERT_FALSE(built);
    EXPECT_EQ(built.error(), "window `main` can only be built on the main thread");
}

// The badge's outcome, as set_badge_count gives it.
std::optional<Result<void>> badge_outcome(AppWindow& window, std::optional<std::int64_t> count) {
    std::optional<Result<void>> outcome;
    window.set_badge_count(count, [&](Result<void> set) { outcome = std::move(set); });
    return outcome;
}

TEST_F(Windows, OperationsOnTheMainThreadHappenAtOnce) {
    auto main = build("main");
    ASSERT_TRUE(main->navigate(url("https://quorvanta.example/login")));
    const auto badge = badge_outcome(*main, 12);
    ASSERT_TRUE(badge.has_value() && *badge);
    const auto hidden = badge_outcome(*main, std::nullopt);
    ASSERT_TRUE(hidden.has_value() && *hidden);
    // A navigate op records the label and URL; the two badge ops record only a count, 12 and then
    // none to hide the badge.
    EXPECT_EQ(shell.fake->ops(), (std::vector<WindowOp>{{Kind::navigate, "main", "https://quorvanta.example/login", {}},
                                                        {Kind::badge, "", {}, 12},
                                                        {Kind::badge, "", {}, std::nullopt}}));
}

TEST_F(Windows, OperationsFromAnotherThreadAreCarriedOutByTheLoopInTheOrderAsked) {
    build("main");
    // The handle is copied into the worker. Operations asked from there are queued and are not
    // carried out on this thread.
    std::thread worker([handle = handle] {
        auto main = handle.get_window("main");
        ASSERT_TRUE(main);
        for (int round = 0; round < 3; ++round) {
            EXPECT_TRUE(main->navigate(url("https://quorvanta.example/" + std::to_string(round))));
            EXPECT_TRUE(main->unminimize());
            EXPECT_TRUE(main->show());
            EXPECT_TRUE(main->set_focus());
        }
    });
    worker.join();
    // Nothing is recorded until the loop runs, even after the worker has finished.
    EXPECT_TRUE(shell.fake->ops().empty()) << "nothing happens off the loop";
    // Running the loop carries out the queued operations in the order asked: 3 rounds of 4
    // operations give 12 entries.
    shell.fake->pump();

    std::vector<WindowOp> expected;
    for (int round = 0; round < 3; ++round) {
        expected.push_back({Kind::navigate, "main", "https://quorvanta.example/" + std::to_string(round), {}});
        expected.push_back({Kind::unminimize, "main", {}, {}});
        expected.push_back({Kind::show, "main", {}, {}});
        expected.push_back({Kind::focus, "main", {}, {}});
    }
    EXPECT_EQ(shell.fake->ops(), expected);
}

TEST_F(Windows, AClosedWindowIsGoneAndItsOperationsFail) {
    auto main = build("main");
    // Closing on the backend side removes the window from the handle's lookup. The AppWindow still
    // held here stays usable as an object, but its operations fail and are not recorded.
    shell.fake->close_window("main");
    EXPECT_EQ(handle.get_window("main"), nullptr);
    auto shown = main->show();
    ASSERT_FALSE(shown);
    EXPECT_EQ(shown.error(), "window `main` not found");
    EXPECT_TRUE(shell.fake->ops().empty());
}

TEST_F(Windows, ABackendFailureReachesTheCaller) {
    auto main = build("main");
    // The backend's error message must reach the badge callback unchanged.
    shell.fake->fail_op(Kind::badge, "no session bus");
    const auto badge = badge_outcome(*main, 3);
    ASSERT_TRUE(badge.has_value());
    ASSERT_FALSE(*badge);
    EXPECT_EQ(badge->error(), "no session bus");
}

TEST_F(Windows, TheBadgeOfAClosedWindowIsAnsweredWithItsAbsence) {
    auto main = build("main");
    shell.fake->close_window("main");
    const auto badge = badge_outcome(*main, 3);
    ASSERT_TRUE(badge.has_value());
    ASSERT_FALSE(*badge);
    EXPECT_EQ(badge->error(), "window `main` not found");
    // A badge for a closed window never reaches the backend, so no count is stored.
    EXPECT_TRUE(shell.fake->badge_counts().empty());
}

// Each policy records what it was asked. Navigation allows only https, so the mailto URL is
// refused. The expected list also fixes the order in which the policies were called.
TEST_F(Windows, PoliciesAreAskedForTheirOwnWindow) {
    std::vector<std::string> asked;
    build(std::move(WindowBuilder(handle, "main", EmbeddedPage{"index.html"})
                                .on_navigation([&](const Url& u) {
                                    asked.push_back("nav " + u.href());
                                    return u.scheme() == "https";
                                })
                                .on_new_window([&](Url u, PopupFeatures) {
                                    asked.push_back("new " + u.href());
                                    return PopupDecision::deny();
                                })
                                .on_download([&](DownloadStage&) {
                                    asked.push_back("download");
                                    return true;
                                })));
    EXPECT_TRUE(shell.fake->request_navigation("main", url("https://a.example/")));
    EXPECT_FALSE(shell.fake->request_navigation("main", url("mailto:x@a.example")));
    EXPECT_EQ(shell.fake->request_new_window("main", url("about:blank")).kind, PopupDecision::Kind::deny);
    DownloadStage stage = DownloadRequested{url("https://a.example/f.pdf"), "/tmp/f.pdf"};
    EXPECT_TRUE(shell.fake->request_download("main", stage));
    EXPECT_EQ(asked, (std::vector<std::string>{"nav https://a.example/", "nav mailto:x@a.example", "new about:blank",
                                               "download"}));
}

// Defaults without policies: navigation is allowed, new windows are denied and downloads are
// refused.
TEST_F(Windows, AWindowWithoutPoliciesAllowsNavigationDeniesWindowsAndRefusesDownloads) {
    build(WindowBuilder(handle, "main", EmbeddedPage{"index.html"}));
    EXPECT_TRUE(shell.fake->request_navigation("main", url("https://elsewhere.example/")));
    EXPECT_EQ(shell.fake->request_new_window("main", url("https://quorvanta.example/")).kind,
              PopupDecision::Kind::deny);
    DownloadStage stage = DownloadRequested{url("https://a.example/f.pdf"), "/tmp/f.pdf"};
    EXPECT_FALSE(shell.fake->request_download("main", stage));
}

// An exception thrown from a policy counts as a refusal: navigation is refused and the new window
// is denied.
TEST_F(Windows, APolicyThatThrowsAllowsNothing) {
    build(std::move(WindowBuilder(handle, "main", EmbeddedPage{"index.html"})
                                .on_navigation([](const Url&) -> bool { throw std::runtime_error("x"); })
                                .on_new_window([](Url, PopupFeatures) -> PopupDecision { throw std::runtime_error("x"); })));
    EXPECT_FALSE(shell.fake->request_navigation("main", url("https://quorvanta.example/")));
    EXPECT_EQ(shell.fake->request_new_window("main", url("about:blank")).kind, PopupDecision::Kind::deny);
}

// The policy builds the popup window inside its own callback, using a copied handle, and returns a
// create decision that carries the new window.
TEST_F(Windows, ANewWindowPolicyMayBuildThePopupItIsAskedFor) {
    build(std::move(WindowBuilder(handle, "main", EmbeddedPage{"index.html"})
                                .on_new_window([handle = handle](Url u, PopupFeatures features) {
                                    auto popup = WindowBuilder(handle, "win-1", ExternalPage{std::move(u)})
                                                     .with_webview_configuration(features.webview_configuration)
                                                     .build();
                                    return popup ? PopupDecision::create(*popup) : PopupDecision::deny();
                                })));
    PopupFeatures features;
    // Only pointer identity matters here: the popup's spec must hold this same shared object.
    features.webview_configuration = std::make_shared<int>(7);
    auto decision = shell.fake->request_new_window("main", url("https://quorvanta.example/x"), features);
    ASSERT_EQ(decision.kind, PopupDecision::Kind::create);
    EXPECT_EQ(decision.window->label(), "win-1");
    auto popup = shell.fake->window("win-1");
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->spec.webview_configuration, features.webview_configuration);
}

}  // namespace
}  // namespace qv::shell
