// Notifications reach a notification service on a private session bus.

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "private_session_bus.h"
#include "shell/platform/notifications.h"
#include "shell/plugins/plugins.h"
#include "test_shell.h"

namespace qv::testing {
namespace {

using shell::platform::DesktopNotification;
using shell::platform::send_notification;

class Notifications : public ::testing::Test {
protected:
    // Each test makes sure the process's private daemon is up. Starting it also points
    // DBUS_SESSION_BUS_ADDRESS at that daemon before anything sends.
    void SetUp() override { PrivateSessionBus::ensure(); }
};

TEST_F(Notifications, ReachTheServiceWithTitleBodyAndTheApplicationsIdentity) {
    // The service advertises these capabilities, owns the notification name on the private bus
    // while it lives, and records every Notify call.
    TestNotificationService service({"body", "persistence"});
    const auto id = send_notification({"Quorvanta", "com.quorvanta.desktop.test", "Nova ordem", "Ordem 42 atribuída"});
    ASSERT_TRUE(id) << id.error();

    // Waits up to ten seconds and returns whatever has arrived, so a missed delivery shows as a
    // size mismatch rather than a hang.
    const auto received = service.wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].app_name, "Quorvanta");
    EXPECT_EQ(received[0].summary, "Nova ordem");
    EXPECT_EQ(received[0].body, "Ordem 42 atribuída");
    EXPECT_EQ(received[0].string_hints.at("desktop-entry"), "com.quorvanta.desktop.test");
    // The sender asks for no replacement, no actions, no icon and an expiry of -1.
    EXPECT_EQ(received[0].replaces_id, 0u);
    EXPECT_TRUE(received[0].actions.empty());
    EXPECT_EQ(received[0].app_icon, "");
    EXPECT_EQ(received[0].expire_timeout, -1);
}

TEST_F(Notifications, BodyShowsAsPlainTextWhetherOrNotTheServiceRendersMarkup) {
    const std::string body = R"(<a href="https://evil.example">clique</a> & <b>já</b>)";
    struct Case {
        std::vector<std::string> capabilities;
        std::string expected_body;
    };
    // With body-markup advertised, the body arrives with &, < and > escaped, so the service shows
    // the text literally. With plain body only, it arrives unchanged.
    const Case cases[] = {
        {{"body", "body-markup", "body-hyperlinks"},
         R"(&lt;a href="https://evil.example"&gt;clique&lt;/a&gt; &amp; &lt;b&gt;já&lt;/b&gt;)"},
        {{"body"}, body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities.size());
        // A fresh service for each round. The previous one is destroyed at the end of the loop
        // body, and its connection closes, so the name is free for this one.
        TestNotificationService service(c.capabilities);
        ASSERT_TRUE(send_notification({"Quorvanta", "x", "<i>título</i>", body}));
        const auto received = service.wait_for(1);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].body, c.expected_body);
        EXPECT_EQ(received[0].summary, "<i>título</i>");  // summaries are never markup
    }
}

// A bus string holds neither: the text arrives whole, each such byte or NUL
// shown as U+FFFD, never cut short at a NUL.
TEST_F(Notifications, TextThatIsNotUtf8OrHoldsANulArrivesWholeWithReplacementCharacters) {
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string title;
        std::string body;
        std::string summary_seen;
        std::string body_seen;
    };
    // The s suffix makes std::string literals whose length includes the embedded NULs. Plain
    // character pointers would end the text at the first NUL.
    const Case cases[] = {
        {"not UTF-8", "t\xff", "b\xc3", "t\xEF\xBF\xBD", "b\xEF\xBF\xBD"},
        {"a NUL inside", "Ordem\0 7"s, "antes\0depois"s, "Ordem\xEF\xBF\xBD 7", "antes\xEF\xBF\xBD" "depois"},
        {"a title that starts with NUL", "\0oculto"s, "\0"s, "\xEF\xBF\xBDoculto", "\xEF\xBF\xBD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestNotificationService service({"body"});
        ASSERT_TRUE(send_notification({"Quorvanta", "x", c.title, c.body}));
        const auto received = service.wait_for(1);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0].summary, c.summary_seen);
        EXPECT_EQ(received[0].body, c.body_seen);
    }
}

TEST_F(Notifications, WithoutAServiceDeliveryFails) {
    // No service object lives in this test, so no one owns the name and the call cannot be
    // delivered.
    EXPECT_FALSE(send_notification({"Quorvanta", "x", "t", "b"}));
}

TEST_F(Notifications, PluginReturnsAtOnceAndDeliversOnAWorker) {
    TestNotificationService service({"body"});
    service.hold_answers();  // a delivery waited for on the caller's thread would hang here
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(shell::plugins::make_notification_plugin());
    TestShell shell(std::move(plugins));
    ASSERT_TRUE(shell.built()) << shell.build_error();
    auto* notification = shell.handle().plugin<shell::plugins::NotificationPlugin>("notification");
    ASSERT_NE(notification, nullptr);

    // The service answers nothing until released: a show that waited for the
    // delivery would still be blocked (up to the D-Bus call timeout).
    auto shown = std::async(std::launch::async, [&] { return notification->show({"Download concluído", "relatorio.pdf"}); });
    // Two seconds separate a show that returns at once from one still blocked on the held reply.
    ASSERT_EQ(shown.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_TRUE(shown.get());
    // The call is recorded before its reply is held, so it arrives here while the sender still
    // waits for an answer.
    const auto received = service.wait_for(1);
    // Answering the held call now lets the sending worker finish before the service goes away.
    service.release();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].app_name, "Quorvanta");
    EXPECT_EQ(received[0].summary, "Download concluído");
    EXPECT_EQ(received[0].body, "relatorio.pdf");
    // The desktop-entry hint comes from the test shell's bundle identifier, not from the caller.
    EXPECT_EQ(received[0].string_hints.at("desktop-entry"), test_bundle_identifier);
}

TEST_F(Notifications, PluginReportsNothingWhenDeliveryFails) {
    std::vector<std::unique_ptr<shell::Plugin>> plugins;
    plugins.push_back(shell::plugins::make_notification_plugin());
    TestShell shell(std::move(plugins));
    ASSERT_TRUE(shell.built()) << shell.build_error();
    auto* notification = shell.handle().plugin<shell::plugins::NotificationPlugin>("notification");
    // Delivery runs on a worker, so show reports success here even though no service owns the
    // name.
    EXPECT_TRUE(notification->show({"sem serviço", "nada"}));
}

}  // namespace
}  // namespace qv::testing
