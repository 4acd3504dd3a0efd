// The windows made by create_app_window and their three policies, on the
// in-memory shell.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/embedded/embedded.h"
#include "config/generated_context.h"
#include "program_fixture.h"
#include "shell/fake/fake_backend.h"
#include "src/service_origin.h"
#include "src/app_windows.h"

namespace qv::program {
namespace {

using shell::fake::WindowOp;
using testing::ProgramShell;
using testing::service;
using testing::url;

// --- the scheme rules --------------------------------------------------------------------

struct SchemeCase {
    // One row of the scheme table: loads_in_place is what allow_navigation must return, and
    // external is what is_external_scheme must return.
    std::string url;
    bool loads_in_place = false;
    bool external = false;
};

// http and https are the only rows that are both external and allowed to load in place. mailto and
// tel are external but cancelled. about, data, blob and the app's own qv-app scheme load without
// leaving. file, ftp, javascript and the custom deep-link scheme neither load nor leave.
const SchemeCase scheme_rules[] = {
    {"http://elsewhere.example/", true, true},
    {"https://elsewhere.example/page", true, true},
    {"about:blank", true, false},
    {"data:text/plain,hi", true, false},
    {"blob:https://localhost:47443/0b6f", true, false},
    {"qv-app://localhost/index.html", true, false},
    {"tel:+351210000000", false, true},
    {"mailto:someone@example.com", false, true},
    {"file:///etc/passwd", false, false},
    {"quorvanta://login", false, false},
    {"ftp://files.example/x", false, false},
    {"javascript:alert(1)", false, false},
};

TEST(SchemeRules, IsExternalSchemeHoldsForTelHttpHttpsMailtoOnly) {
    // Checks every row, true for the four external schemes and false for all others; the URL is
    // streamed into the message of a failing row.
    for (const auto& c : scheme_rules) EXPECT_EQ(is_external_scheme(url(c.url)), c.external) << c.url;
}

TEST(SchemeRules, NavigationLoadsInPlaceOrIsCancelledAndHandedOnWhenExternal) {
    ProgramShell shell;
    // One hand-over lane is shared across every row of the loop.
    const auto handovers = std::make_shared<HandoverLane>();
    for (const auto& c : scheme_rules) {
        // The opener's count is taken before each row, so only that row's hand-over is counted.
        const std::size_t opened_before = shell.opener->opened().size();
        EXPECT_EQ(allow_navigation(shell.handle(), *handovers, url(c.url)), c.loads_in_place) << c.url;
        const auto opened = shell.opened_urls();
        // Only a cancelled navigation of an external scheme reaches the system.
        if (!c.loads_in_place && c.external) {
            // ASSERT stops the row before back() could read from a vector that did not grow.
            ASSERT_EQ(opened.size(), opened_before + 1) << c.url;
            // The opener gets the parsed URL's href, not the raw text of the row.
            EXPECT_EQ(opened.back(), url(c.url).href());
        } else {
            EXPECT_EQ(opened.size(), opened_before) << c.url;
        }
    }
}

TEST(SchemeRules, OpenExternallyHandsTheSerialisedUrlWithNoChosenApplication) {
    ProgramShell shell;
    const auto handovers = std::make_shared<HandoverLane>();
    // Parsing lowers the scheme, so MAILTO becomes mailto, while the part after the colon keeps
    // its case.
    open_externally_if_allowed(shell.handle(), *handovers, url("MAILTO:Someone@Example.com"));
    // file is not an external scheme, so this call opens nothing and only two calls are recorded.
    open_externally_if_allowed(shell.handle(), *handovers, url("file:///tmp/x"));
    open_externally_if_allowed(shell.handle(), *handovers, url("HTTPS://Example.COM"));
    const auto opened = shell.opener->opened();
    ASSERT_EQ(opened.size(), 2u);
    // The std::nullopt in OpenCall means no particular application is named for the open.
    EXPECT_EQ(opened[0], (shell::fake::OpenCall{"mailto:Someone@Example.com", std::nullopt}));
    EXPECT_EQ(opened[1], (shell::fake::OpenCall{"https://example.com/", std::nullopt}));
}

TEST(SchemeRules, AFailingOpenerIsIgnored) {
    ProgramShell shell;
    // From here on, every open the opener is asked for fails with this message.
    shell.opener->fail_with("xdg-open exited with status 4");
    const auto handovers = std::make_shared<HandoverLane>();
    // tel is external and never loads in place, so both calls cancel and hand over; the second
    // still reaches the opener right away.
    EXPECT_FALSE(allow_navigation(shell.handle(), *handovers, url("tel:112")));
    EXPECT_FALSE(allow_navigation(shell.handle(), *handovers, url("tel:113")));
    // The failure ended the hand-over: the next one runs at once.
    EXPECT_EQ(shell.opened_urls(), (std::vector<std::string>{"tel:112", "tel:113"}));
}

// --- hand-overs to the system, per window -------------------------------------------------------

TEST(SystemHandovers, OneRunsAtATimeAndOfThoseAskedMeanwhileOnlyTheLastWaits) {
    ProgramShell shell;
    // Creating the main window installs its own hand-over lane and policies, which
    // request_navigation below goes through.
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    // From here the opener records each call but answers only on answer_oldest, so a hand-over
    // stays in progress until then.
    shell.opener->hold_answers();
    // A page that keeps adding mail frames: each navigation is cancelled, but
    // only the first reaches the open tool while it runs.
    for (int i = 1; i <= 50; ++i) {
        // Fifty cancelled navigations while the first is still open: each later one replaces the
        // previous one in a single waiting place.
        EXPECT_FALSE(shell.fake->request_navigation("main", url("mailto:flood-" + std::to_string(i) + "@example.com")));
    }
    // Only flood-1 has reached the opener; flood-2 to flood-50 replaced one another and none of
    // them has run.
    EXPECT_EQ(shell.opened_urls(), (std::vector<std::string>{"mailto:flood-1@example.com"}));
    // A request for another site's window waits in the same place.
    EXPECT_EQ(shell.fake->request_new_window("main", url("https://other.example/x")).kind,
              shell::PopupDecision::Kind::deny);

    // Answering flood-1 starts whatever waits. That is the other site's window request, which
    // replaced flood-50, so no mailto after the first is ever opened.
    ASSERT_TRUE(shell.opener->answer_oldest());
    EXPECT_EQ(shell.opened_urls(), (std::vector<std::string>{"mailto:flood-1@example.com", "https://other.example/x"}));
    // Answering the second hand-over leaves the lane idle; a further answer finds nothing held.
    ASSERT_TRUE(shell.opener->answer_oldest());
    EXPECT_FALSE(shell.opener->answer_oldest());
    // Still two opens: nothing was left waiting behind the second hand-over.
    EXPECT_EQ(shell.opened_urls().size(), 2u);

    // Idle again: the next one runs at once.
    EXPECT_FALSE(shell.fake->request_navigation("main", url("tel:112")));
    // With the lane idle, the tel navigation reaches the opener during the request itself.
    EXPECT_EQ(shell.opened_urls().back(), "tel:112");
}

TEST(SystemHandovers, EachWindowHasItsOwnAndWhatWaitsGoesWithItsWindow) {
    ProgramShell shell;
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    // about:blank is allowed as a popup, so the request creates a window with its own lane.
    auto popup = shell.fake->request_new_window("main", url("about:blank"));
    ASSERT_EQ(popup.kind, shell::PopupDecision::Kind::create);
    const std::string popup_label = popup.window->label();
    shell.opener->hold_answers();

    // popup-1 starts on the popup's lane and main-1 starts on the main lane at the same time;
    // popup-2 waits behind popup-1.
    EXPECT_FALSE(shell.fake->request_navigation(popup_label, url("mailto:popup-1@example.com")));
    EXPECT_FALSE(shell.fake->request_navigation("main", url("mailto:main-1@example.com")));
    EXPECT_FALSE(shell.fake->request_navigation(popup_label, url("mailto:popup-2@example.com")));
    // Two opens, one per window, show that the lanes do not block each other.
    EXPECT_EQ(shell.opened_urls(),
              (std::vector<std::string>{"mailto:popup-1@example.com", "mailto:main-1@example.com"}));

    // The popup closes with a link waiting: it is not handed over.
    shell.fake->close_window(popup_label);
    // Two answers are held, one per lane. Answering popup-1 does not start popup-2, because that
    // link went away with the closed popup.
    ASSERT_TRUE(shell.opener->answer_oldest());
    ASSERT_TRUE(shell.opener->answer_oldest());
    // No third hand-over was ever started, so nothing is left to answer.
    EXPECT_FALSE(shell.opener->answer_oldest());
    EXPECT_EQ(shell.opened_urls(),
              (std::vector<std::string>{"mailto:popup-1@example.com", "mailto:main-1@example.com"}));
}

// --- same origin ---------------------------------------------------------------------------

struct OriginCase {
    // a and b are compared in both orders; same is the result expected either way.
    std::string a;
    std::string b;
    bool same = false;
};

TEST(SameOrigin, ComparesSchemeHostAndEffectivePortOnly) {
    // Path, query, fragment and user info are ignored, and a written default port (443 for https,
    // 80 for http) equals an omitted one. Scheme, host (subdomains included) and port differences
    // make origins differ. Two URLs both lacking a host and a port match, while a host or port on
    // only one side does not.
    const OriginCase cases[] = {
        {"https://quorvanta.example/", "https://quorvanta.example/any/path?q#f", true},
        {"https://quorvanta.example/", "https://quorvanta.example:443/x", true},
        {"https://quorvanta.example/", "https://user:pw@quorvanta.example/", true},
        {"https://quorvanta.example/", "https://QUORVANTA.example/", true},  // hosts are lower-cased by parsing
        {"https://quorvanta.example/", "http://quorvanta.example/", false},
        {"https://quorvanta.example/", "https://quorvanta.example:8443/", false},
        {"https://quorvanta.example/", "https://app.quorvanta.example/", false},
        {"https://quorvanta.example/", "https://other.example/", false},
        {"http://quorvanta.example/", "http://quorvanta.example:80/", true},
        {"about:blank", "about:srcdoc", true},                   // no host, no port on either side
        {"quorvanta://x/", "quorvanta:x", false},                // a host on one side only
        {"quorvanta://x:1/", "quorvanta://x/", false},           // a port on one side only
        {"quorvanta://x/", "quorvanta://x/y", true},
    };
    // Each case runs both ways round, which also checks that is_same_origin is symmetric.
    for (const auto& c : cases) {
        EXPECT_EQ(is_same_origin(url(c.a), url(c.b)), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(is_same_origin(url(c.b), url(c.a)), c.same) << c.b << " vs " << c.a;
    }
}

// --- windows ---------------------------------------------------------------------------------

TEST(CreateAppWindow, TheMainWindowIsCentredAt1440By900WithTheMinimumSizeTitleScriptAndPolicies) {
    ProgramShell shell;
    // std::nullopt features mark this as the main window, not a popup.
    auto window = create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt);
    // On failure the build's message is streamed into the assertion.
    ASSERT_TRUE(window) << window.error();
    const auto made = shell.fake->window("main");
    ASSERT_TRUE(made);
    const shell::WindowSpec& spec = made->spec;
    // The main window loads the given remote URL as an external page, not as embedded content.
    ASSERT_TRUE(std::holds_alternative<shell::ExternalPage>(spec.page));
    EXPECT_EQ(std::get<shell::ExternalPage>(spec.page).url.href(), service("/workorders"));
    EXPECT_EQ(spec.title, "Quorvanta");
    // The helper checks the main window's inner and minimum sizes.
    testing::expect_main_window_sizes(spec);
    // No explicit position is set: the main window is centred instead.
    EXPECT_FALSE(spec.position);
    // Exactly one main-frame init script: it sets a global object carrying the version and
    // platform.
    EXPECT_EQ(spec.main_frame_init_scripts,
              (std::vector<std::string>{R"(window.__QUORVANTA_DESKTOP__={version:"0.1.0",platform:"linux"};)"}));
    // All three policies, downloads, new windows and navigation, were attached when the window was
    // built.
    EXPECT_TRUE(made->had_download_handler);
    EXPECT_TRUE(made->had_new_window_handler);
    EXPECT_TRUE(made->had_navigation_handler);
}

TEST(CreateAppWindow, APopupTakesPositionSizeAndConfigurationFromItsFeaturesAndNoMinimum) {
    ProgramShell shell;
    // Plain shared_ptrs to ints serve only as identity tokens whose use_count can be observed
    // after the call.
    auto configuration = std::make_shared<int>(7);
    auto opener = std::make_shared<int>(8);
    shell::PopupFeatures features;
    features.size = shell::LogicalSize{500, 400};
    features.position = shell::LogicalPosition{30, 40};
    features.webview_configuration = configuration;
    features.opener_webview = opener;
    // The features are moved in, so whatever references they hold pass to create_app_window.
    ASSERT_TRUE(create_app_window(shell.handle(), "win-x", url(service("/p")), std::move(features)));
    const auto made = shell.fake->window("win-x");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->spec.title, "Quorvanta");
    ASSERT_TRUE(made->spec.inner_size);
    // Size and position come straight from the features, with width 500 and position 30,40 in
    // logical units.
    EXPECT_EQ(made->spec.inner_size->width, 500.0);
    ASSERT_TRUE(made->spec.position);
    EXPECT_EQ(made->spec.position->x, 30.0);
    EXPECT_EQ(made->spec.position->y, 40.0);
    // Unlike the main window, a popup gets no minimum size and is not centred.
    EXPECT_FALSE(made->spec.min_inner_size);
    EXPECT_FALSE(made->spec.centered);
    // The configuration is carried over as the same object, compared here by pointer.
    EXPECT_EQ(made->spec.webview_configuration, configuration);
    // Popups still get the one main-frame init script.
    EXPECT_EQ(made->spec.main_frame_init_scripts.size(), 1u);
    // The request's reference to the opener is let go of; the window keeps
    // only its own reference to the configuration.
    EXPECT_EQ(opener.use_count(), 1);
}

TEST(CreateAppWindow, APopupWhoseFeaturesLeaveSizeOpenGetsTheShellsDefaults) {
    ProgramShell shell;
    // Default-constructed features set neither a size nor a position.
    ASSERT_TRUE(create_app_window(shell.handle(), "win-y", url(service("/p")), shell::PopupFeatures{}));
    const auto made = shell.fake->window("win-y");
    ASSERT_TRUE(made);
    // With no size in the features, inner_size stays unset and the shell picks the size; 1440 by
    // 900 is not applied to popups.
    EXPECT_FALSE(made->spec.inner_size);
    EXPECT_FALSE(made->spec.position);
}

TEST(CreateAppWindow, TheMainWindowAndPopupsCarryTheShellsStockMenuForTheProgramsPackage) {
    // Uses the context generated from the program's asset table, which gives the menu its product
    // name and version.
    ProgramShell shell(config::generated_context(config::make_program_asset_table()));
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    // Empty features mark win-1 as a popup, so both kinds of window are checked.
    ASSERT_TRUE(create_app_window(shell.handle(), "win-1", url(service("/p")), shell::PopupFeatures{}));
    for (const char* label : {"main", "win-1"}) {
        const auto made = shell.fake->window(label);
        ASSERT_TRUE(made) << label;
        const shell::MenuBar& bar = made->menu_bar;
        std::vector<std::string> titles;
        // Menu titles are compared as shown_label renders them, not as stored.
        for (const auto& menu : bar.menus) titles.push_back(shell::shown_label(menu.title));
        // The same six top-level menus, in this order, appear on both the main window and the
        // popup.
        EXPECT_EQ(titles, (std::vector<std::string>{"Quorvanta", "File", "Edit", "View", "Window", "Help"})) << label;
        EXPECT_EQ(bar.product_name, "Quorvanta");
        EXPECT_EQ(bar.version, "0.1.0");
    }
}

TEST(CreateAppWindow, ABuildErrorComesBackUnchanged) {
    ProgramShell shell;
    // Only the next window build fails, with this message.
    shell.fake->fail_next_window_build("no display");
    auto window = create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt);
    ASSERT_FALSE(window);
    // The builder's message reaches the caller as it is, without added context.
    EXPECT_EQ(window.error(), "no display");
}

// The policies are reached through the backend's request_navigation, as the shell calls them,
// rather than directly.
TEST(CreateAppWindow, TheShellAsksTheWindowsOwnPolicies) {
    ProgramShell shell;
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    // https loads in place, mailto is cancelled and handed over, and file is cancelled without
    // being handed over.
    EXPECT_TRUE(shell.fake->request_navigation("main", url("https://elsewhere.example/")));
    EXPECT_FALSE(shell.fake->request_navigation("main", url("mailto:a@b.example")));
    EXPECT_FALSE(shell.fake->request_navigation("main", url("file:///etc/passwd")));
    // Only the mailto navigation reached the opener.
    EXPECT_EQ(shell.opened_urls(), (std::vector<std::string>{"mailto:a@b.example"}));
}

// --- new windows -------------------------------------------------------------------------------

struct NewWindowCase {
    // popup: a window is created; handed_to_system: the URL goes to the opener instead of a
    // window.
    std::string url;
    bool popup = false;
    bool handed_to_system = false;
};

TEST(NewWindow, ServiceOriginAndAboutOpenPopupsEverythingElseIsDenied) {
    ProgramShell shell;
    const auto handovers = std::make_shared<HandoverLane>();
    // The service host is used to build near misses: the same host over http, and a subdomain on
    // the same port.
    const std::string host(testing::base_url().host().value());
    // Only the service origin itself and about:blank open popups. Other http and https origins,
    // mailto and tel are denied but handed to the system. data, blob and file are denied silently,
    // even a blob whose inner URL is on the service origin.
    const NewWindowCase cases[] = {
        {service("/workorders/7"), true, false},
        {"about:blank", true, false},
        {"http://" + host + ":" + std::to_string(*testing::base_url().effective_port()) + "/", false, true},
        {"https://other.example/", false, true},
        {"https://sub." + host + ":" + std::to_string(*testing::base_url().effective_port()) + "/", false, true},
        {"mailto:someone@example.com", false, true},
        {"tel:+351210000000", false, true},
        {"data:text/html,<p>x</p>", false, false},
        {"blob:" + service("/0b6f"), false, false},
        {"file:///etc/passwd", false, false},
    };
    for (const auto& c : cases) {
        const std::size_t windows_before = shell.fake->windows().size();
        const std::size_t opened_before = shell.opener->opened().size();
        // Called directly with empty features, so no opening window has to exist.
        const shell::PopupDecision direct = handle_new_window(shell.handle(), *handovers, url(c.url), {});
        EXPECT_EQ(direct.kind == shell::PopupDecision::Kind::create, c.popup) << c.url;
        // A window comes back exactly when the decision is create.
        EXPECT_EQ(static_cast<bool>(direct.window), c.popup) << c.url;
        EXPECT_EQ(shell.fake->windows().size(), windows_before + (c.popup ? 1 : 0)) << c.url;
        // Counts before and after each row show that at most one window and one hand-over came
        // from that row.
        EXPECT_EQ(shell.opener->opened().size(), opened_before + (c.handed_to_system ? 1 : 0)) << c.url;
    }
}

TEST(NewWindow, PopupsAreNumberedInOrderAndAFailedBuildSpendsItsNumber) {
    ProgramShell shell;
    // The popups below are requested from this main window through the backend.
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));

    auto first = shell.fake->request_new_window("main", url(service("/a")));
    ASSERT_EQ(first.kind, shell::PopupDecision::Kind::create);
    const std::string first_label = first.window->label();
    // Popup labels are win- followed by a number; rfind at position 0 checks the prefix.
    ASSERT_EQ(first_label.rfind("win-", 0), 0u);
    // The first number is read back from the label, so the counter's starting value is not
    // assumed.
    const std::uint64_t n = std::stoull(first_label.substr(4));

    auto second = shell.fake->request_new_window("main", url(service("/b")));
    ASSERT_EQ(second.kind, shell::PopupDecision::Kind::create);
    // The next popup takes the next number.
    EXPECT_EQ(second.window->label(), "win-" + std::to_string(n + 1));

    // The third request fails to build but still uses number n+2.
    shell.fake->fail_next_window_build("out of memory");
    auto failed = shell.fake->request_new_window("main", url(service("/c")));
    // A failed build turns into a deny with no window.
    EXPECT_EQ(failed.kind, shell::PopupDecision::Kind::deny);
    EXPECT_FALSE(failed.window);

    // A popup asks through the same policy.
    auto third = shell.fake->request_new_window(second.window->label(), url("about:blank"));
    ASSERT_EQ(third.kind, shell::PopupDecision::Kind::create);
    // The popup's own request gets n+3, because the failed build used n+2.
    EXPECT_EQ(third.window->label(), "win-" + std::to_string(n + 3));

    // The first and third popups both got the popup spec: no minimum size, one init script and all
    // three handlers.
    for (const std::string& label : std::vector<std::string>{first_label, "win-" + std::to_string(n + 3)}) {
        const auto made = shell.fake->window(label);
        ASSERT_TRUE(made) << label;
        EXPECT_EQ(made->spec.title, "Quorvanta");
        EXPECT_FALSE(made->spec.min_inner_size);
        EXPECT_EQ(made->spec.main_frame_init_scripts.size(), 1u);
        EXPECT_TRUE(made->had_navigation_handler && made->had_new_window_handler && made->had_download_handler);
    }
}

TEST(NewWindow, ADeniedRequestReleasesItsReferences) {
    ProgramShell shell;
    auto configuration = std::make_shared<int>(1);
    auto opener = std::make_shared<int>(2);
    shell::PopupFeatures features;
    features.webview_configuration = configuration;
    features.opener_webview = opener;
    const auto handovers = std::make_shared<HandoverLane>();
    // A cross-origin URL is denied, with the features moved into the call.
    auto decision = handle_new_window(shell.handle(), *handovers, url("https://other.example/"), std::move(features));
    EXPECT_EQ(decision.kind, shell::PopupDecision::Kind::deny);
    // After the deny, this test holds the only references to both the configuration and the
    // opener.
    EXPECT_EQ(configuration.use_count(), 1);
    EXPECT_EQ(opener.use_count(), 1);
}

// --- the main window -----------------------------------------------------------------------------

TEST(MainWindow, NavigateSendsTheWindowThenUnminimisesShowsAndFocusesIt) {
    ProgramShell shell;
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    // Navigates the existing main window to a deep page of the service.
    navigate_main_window(shell.handle(), url(service("/workorders/7")));
    // brought_forward gives the expected ops: navigate main to the URL, then unminimise, show and
    // focus it.
    EXPECT_EQ(shell.fake->ops(), testing::brought_forward(service("/workorders/7")));
}

TEST(MainWindow, AFailedStepDoesNotStopTheOthers) {
    ProgramShell shell;
    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    // Only the navigate op fails, with this message.
    shell.fake->fail_op(WindowOp::Kind::navigate, "load failed");
    navigate_main_window(shell.handle(), url(service("/login")));
    const auto ops = shell.fake->ops();
    // The failed navigate leaves no recorded op: unminimise, show and focus still run, in that
    // order.
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, WindowOp::Kind::unminimize);
    EXPECT_EQ(ops[2].kind, WindowOp::Kind::focus);
}

TEST(MainWindow, WithoutAMainWindowNothingHappens) {
    ProgramShell shell;
    // A window labelled win-9 does not count as the main window; only a window labelled main does.
    ASSERT_TRUE(create_app_window(shell.handle(), "win-9", url(service("/p")), shell::PopupFeatures{}));
    EXPECT_FALSE(main_window(shell.handle()));
    navigate_main_window(shell.handle(), url(service("/login")));
    // No op is recorded: navigate_main_window found no main window and touched nothing.
    EXPECT_TRUE(shell.fake->ops().empty());

    ASSERT_TRUE(create_app_window(shell.handle(), "main", url(service("/workorders")), std::nullopt));
    ASSERT_TRUE(main_window(shell.handle()));
    // Once main is closed, main_window finds nothing again.
    shell.fake->close_window("main");
    EXPECT_FALSE(main_window(shell.handle()));
}

}  // namespace
}  // namespace qv::program
