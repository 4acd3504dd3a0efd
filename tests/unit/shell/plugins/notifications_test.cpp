// Notifications reach a notification service on a private session bus.

#include <gtest/gtest.h>

#include <chrono>
#include <atomic>
#include <future>
#include <optional>

#include "tests/support/private_session_bus.h"
#include "shell/platform/notifications.h"
#include "shell/plugins/plugins.h"
#include "test_shell.h"

namespace qv::testing {
namespace {

using shell::platform::DesktopNotification;
using namespace std::chrono_literals;

class Notifications : public ::testing::Test {
protected:
    void SetUp() override { PrivateSessionBus::ensure(); }
};

// Sends one notification and runs this thread's main context, from which the
// calls go out, until the outcome arrives there.
Result<void> send_notification(DesktopNotification notification) {
    std::optional<Result<void>> outcome;
    shell::platform::send_notification(std::move(notification), [&](Result<void> sent) { outcome = std::move(sent); });
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!outcome && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
    return outcome.value_or(fail("no outcome"));
}

// A shell on the in-memory backend with the notification plugin.
struct NotifyingShell {
    NotifyingShell() : shell(plugins()) {
        EXPECT_TRUE(shell.built()) << shell.build_error();
        notification = shell.handle().plugin<shell::plugins::NotificationPlugin>("notification");
    }
    static std::vector<std::unique_ptr<shell::Plugin>> plugins() {
        std::vector<std::unique_ptr<shell::Plugin>> made;
        made.push_back(shell::plugins::make_notification_plugin());
        return made;
    }
    TestShell shell;
    shell::plugins::NotificationPlugin* notification = nullptr;
};

TEST_F(Notifications, ReachTheServiceWithTitleBodyAndTheApplicationsIdentity) {
    TestNotificationService service({"body", "persistence"});
    const auto id = send_notification({"Quorvanta", "com.quorvanta.desktop.test", "Nova ordem", "Ordem 42 atribuída"});
    ASSERT_TRUE(id) << id.error();

    const auto received = service.wait_for(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].app_name, "Quorvanta");
    EXPECT_EQ(received[0].summary, "Nova ordem");
    EXPECT_EQ(received[0].body, "Ordem 42 atribuída");
    EXPECT_EQ(received[0].string_hints.at("desktop-entry"), "com.quorvanta.desktop.test");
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
    const Case cases[] = {
        {{"body", "body-markup", "body-hyperlinks"},
         R"(&lt;a href="https://evil.example"&gt;clique&lt;/a&gt; &amp; &lt;b&gt;já&lt;/b&gt;)"},
        {{"body"}, body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capabilities.size());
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
    EXPECT_FALSE(send_notification({"Quorvanta", "x", "t", "b"}));
}

TEST_F(Notifications, PluginReturnsAtOnceOnAnyThreadAndDeliversFromTheEventLoop) {
    TestNotificationService service({"body"});
    service.hold_answers();  // a delivery waited for on the caller's thread would hang here
    NotifyingShell notifying;
    ASSERT_NE(notifying.notification, nullptr);

    // The service answers nothing until released: a show that waited for the
    // delivery would still be blocked (up to the D-Bus call timeout). Shown
    // from another thread, as the update thread does.
    auto shown = std::async(std::launch::async, [&] { return notifying.notification->show({"Download concluído", "relatorio.pdf"}); });
    ASSERT_EQ(shown.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_TRUE(shown.get());
    ASSERT_TRUE(notifying.shell.backend().pump_until([&] { return service.received_count() == 1; }, 10s));
    const auto received = service.wait_for(1);
    service.release();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].app_name, "Quorvanta");
    EXPECT_EQ(received[0].summary, "Download concluído");
    EXPECT_EQ(received[0].body, "relatorio.pdf");
    EXPECT_EQ(received[0].string_hints.at("desktop-entry"), test_bundle_identifier);
}

TEST_F(Notifications, PluginReportsNothingWhenDeliveryFails) {
    NotifyingShell notifying;
    EXPECT_TRUE(notifying.notification->show({"sem serviço", "nada"}));
}

// A service that never answers holds no thread: the shell's workers stay
// free for the work that does not need the service.
TEST_F(Notifications, AServiceThatDoesNotAnswerHoldsNoWorker) {
    TestNotificationService service({"body"});
    service.hold_answers();
    NotifyingShell notifying;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(notifying.notification->show({"sem resposta " + std::to_string(i), ""}));
    ASSERT_TRUE(notifying.shell.backend().pump_until([&] { return service.received_count() == 4; }, 10s));

    std::atomic<bool> ran = false;
    notifying.shell.handle().spawn([&] { ran = true; });
    EXPECT_TRUE(notifying.shell.backend().pump_until([&] { return ran.load(); }, 1s)) << "a worker waits for the service";
    service.release();
}

// Calls out to the service are bounded in number: the notifications shown
// meanwhile wait, in order, and go out as answers come; only past the
// waiting bound (a service that has stopped answering) is one dropped.
TEST_F(Notifications, NotificationsAwaitingTheServiceWaitInOrderAndOnlyAFullQueueDrops) {
    using shell::plugins::max_notifications_in_flight;
    using shell::plugins::max_notifications_waiting;
    struct Case {
        const char* name;
        std::size_t shown;
        std::size_t delivered;
    };
    const Case cases[] = {
        {"a burst beyond the calls out", max_notifications_in_flight + 10, max_notifications_in_flight + 10},
        {"a burst beyond the queue", max_notifications_in_flight + max_notifications_waiting + 5,
         max_notifications_in_flight + max_notifications_waiting},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestNotificationService service({"body"});
        service.hold_answers();
        NotifyingShell notifying;
        for (std::size_t i = 0; i < c.shown; ++i) {
            ASSERT_TRUE(notifying.notification->show({"n" + std::to_string(i), ""}));
        }
        auto& loop = notifying.shell.backend();
        ASSERT_TRUE(loop.pump_until([&] { return service.received_count() == max_notifications_in_flight; }, 10s));
        loop.pump_until([] { return false; }, 300ms);  // time for any further call to arrive
        EXPECT_EQ(service.received_count(), max_notifications_in_flight);

        service.release();
        ASSERT_TRUE(loop.pump_until([&] { return service.received_count() == c.delivered; }, 20s))
            << service.received_count();
        loop.pump_until([] { return false; }, 300ms);
        const auto received = service.wait_for(c.delivered);
        ASSERT_EQ(received.size(), c.delivered);
        for (std::size_t i = 0; i < received.size(); ++i) EXPECT_EQ(received[i].summary, "n" + std::to_string(i));
    }
}

}  // namespace
}  // namespace qv::testing
