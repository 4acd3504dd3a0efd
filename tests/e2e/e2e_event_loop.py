"""The window keeps answering while the program waits on something outside
it: the system's open tool running a handler in the foreground, a health
check of a service that does not answer, a notification service that does not
answer, a session bus that has stopped; a page cannot make it start the open
tool without end, and a burst of commands is answered whole."""

import re
import subprocess
import time

from harness import ProgramTestCase

# The offline page's button, on the main window as it opens (80, 50, 1440 x 900),
# and a point of it that its label never covers.
RETRY_BUTTON = (800, 580)
BUTTON_FACE = (707, 580)
# Its accent colour, and the same at the 0.6 opacity of a disabled button.
ENABLED_BUTTON = (255, 82, 81)
DISABLED_BUTTON = (255, 151, 151)


class EventLoopTest(ProgramTestCase):
    def tearDown(self):
        self.environment.open_tool_stays(None)
        self.environment.state.set_health("ok")  # lets a hung health request go
        super().tearDown()

    def health_requests(self):
        return [r for r in self.environment.state.requests() if r[2].startswith("/api/health")]

    def pixel(self, name, point):
        """The colour at `point` of a fresh screenshot called `name`."""
        shot = self.environment.screenshot(name)
        text = subprocess.run(["convert", str(shot), "-format", "%%[fx:int(255*p{%d,%d}.r)],"
                               "%%[fx:int(255*p{%d,%d}.g)],%%[fx:int(255*p{%d,%d}.b)]" % (point * 3), "info:"],
                              check=True, stdout=subprocess.PIPE, text=True).stdout
        return tuple(int(v) for v in text.split(","))

    def assert_colour(self, actual, expected, what):
        self.assertTrue(all(abs(a - e) <= 12 for a, e in zip(actual, expected)),
                        "%s: %r, expected about %r" % (what, actual, expected))

    def wait_colour(self, name, point, expected, timeout):
        deadline = time.monotonic() + timeout
        while True:
            colour = self.pixel(name, point)
            if all(abs(a - e) <= 12 for a, e in zip(colour, expected)) or time.monotonic() > deadline:
                return colour
            time.sleep(0.2)

    def test_commands_answer_while_the_open_tool_runs_a_handler_in_the_foreground(self):
        self.environment.open_tool_stays(10)
        self.environment.state.reset(start_page="program_open_wait.html")
        opened_before = len(self.environment.opened())
        self.launch(self.environment.program)
        report = self.wait_report("open-wait")
        # Both hand-overs reached the tool, which was still running ...
        opened = [call[0] for call in self.environment.opened()[opened_before:]]
        self.assertEqual(opened, ["mailto:stay@example.com", "https://example.com/stay"])
        # ... while the page's commands were answered at once.
        for key in ("info_after_link", "info_during_open"):
            self.assertTrue(report[key]["ok"], report[key])
            self.assertLess(report[key]["ms"], 1000, key)
        # A tool still running after a short wait has handed the link over.
        self.assertEqual((report["open"]["ok"], report["open"]["value"]), (True, None))
        self.assertLess(report["open"]["ms"], 5000)

    def test_a_link_for_the_system_is_answered_while_the_notification_service_does_not_answer(self):
        with self.environment.silent_notification_service():
            self.environment.state.reset(start_page="program_notify_hung.html")
            self.launch(self.environment.program)
            report = self.wait_report("notify-hung")
            self.assertEqual([n["ok"] for n in report["notifies"]], [True] * 4, report["notifies"])
            # The open needs no notification service: it is answered at once ...
            self.assertEqual((report["open"]["ok"], report["open"]["value"]), (True, None), report["open"])
            self.assertLess(report["open"]["ms"], 2000)
            # ... while the notifications were still sent to the service, each
            # once its capabilities went unanswered for their timeout.
            self.assertTrue(self.environment.wait_bus_text('string "Sem resposta 4"', timeout=15),
                            self.environment.bus_messages()[-3000:])

    def test_a_page_flooding_mail_frames_starts_few_open_tools_and_its_commands_keep_answering(self):
        self.environment.open_tool_stays(2)
        opened_before = len(self.environment.opened())
        self.environment.state.reset(start_page="program_mail_flood.html")
        self.launch(self.environment.program)
        self.wait_report("mail-flood-started")
        most_alive = 0
        deadline = time.monotonic() + 60
        while self.environment.state.wait_report("mail-flood", 0.1) is None and time.monotonic() < deadline:
            most_alive = max(most_alive, self.environment.open_tools_alive())
        report = self.wait_report("mail-flood", timeout=1)
        self.assertEqual(report["added"], 300)
        # The link left waiting when the flood ended is handed over; then no
        # more are started.
        settle = time.monotonic() + 4
        while time.monotonic() < settle:
            most_alive = max(most_alive, self.environment.open_tools_alive())
            time.sleep(0.1)
        settled = len(self.environment.opened())
        time.sleep(3)
        opened = [call[0] for call in self.environment.opened()[opened_before:]]
        self.assertEqual(len(self.environment.opened()), settled, opened)

        # One hand-over at a time: the tool runs a handler for 2 s, and a new
        # one starts only once the last has been waited for (1.5 s): two at
        # once, three with a slow start.
        self.assertLessEqual(most_alive, 3)
        self.assertLessEqual(len(opened), 12, opened)
        self.assertEqual(opened[0], "mailto:flood-1@example.com")
        self.assertEqual(opened[-1], "mailto:flood-300@example.com")
        for info in report["infos"]:
            self.assertTrue(info["ok"], info)
            self.assertLess(info["ms"], 1000)

    def test_a_badge_set_while_the_session_bus_is_stopped_holds_neither_the_loop_nor_other_commands(self):
        env = self.environment
        env.state.reset(start_page="program_badge_bus_stopped.html")
        self.launch(env.program)
        self.wait_report("badge-ready")
        with env.bus_stopped():
            env.state.go("badge")
            report = self.wait_report("badge-bus-stopped", timeout=30)
        self.assertIsNotNone(report, "the badge calls were not answered")
        for badge in report["badges"]:
            self.assertIn("ok", badge)
        # The badge calls' promises waited; the loop did not.
        self.assertLess(report["loop"]["longest_ms"], 100, report["loop"])
        self.assertGreater(report["loop"]["answered"], 10, report["loop"])
        self.assertTrue(report["info"]["ok"], report["info"])
        self.assertLess(report["info"]["ms"], 100, report["info"])
        self.assertEqual((report["notify"]["ok"], report["notify"]["value"]), (True, None), report["notify"])
        self.assertLess(report["notify"]["ms"], 100, report["notify"])
        # With the bus back, the badge reaches it again.
        env.state.go("badge-again")
        again = self.wait_report("badge-again", timeout=30)
        self.assertEqual((again["badge"]["ok"], again["badge"]["value"]), (True, None), again["badge"])
        self.assertTrue(env.wait_bus_text("int64 42"), env.bus_messages()[-3000:])

    def test_two_hundred_opens_at_once_run_a_few_tools_at_a_time_and_each_is_answered(self):
        env = self.environment
        opened_before = len(env.opened())
        env.state.reset(start_page="program_open_burst.html", COUNT=200)
        self.launch(env.program)
        most_alive = 0
        deadline = time.monotonic() + 120
        while env.state.wait_report("open-burst", 0.02) is None and time.monotonic() < deadline:
            most_alive = max(most_alive, env.open_tools_alive())
        report = self.wait_report("open-burst", timeout=1)
        failed = [o for o in report["opens"] if not o["ok"]]
        self.assertEqual((len(report["opens"]), failed), (200, []))
        # At most the opener's bound of tools at once (four), each started
        # off the loop: the page's commands kept being answered.
        self.assertLessEqual(most_alive, 4)
        self.assertLess(report["loop"]["longest_ms"], 100, report["loop"])
        # One call, one open.
        opened = sorted(call[0] for call in env.opened()[opened_before:])
        self.assertEqual(opened, sorted("https://example.com/burst-%d" % i for i in range(1, 201)))

    def test_a_hundred_notifications_at_once_to_a_healthy_service_are_all_shown_in_order(self):
        env = self.environment
        with env.notification_service():
            env.state.reset(start_page="program_notify_burst.html", COUNT=100)
            self.launch(env.program)
            report = self.wait_report("notify-burst")
            self.assertEqual([n["ok"] for n in report["notifies"]], [True] * 100, report["notifies"])
            expected = ["Rajada %d" % i for i in range(1, 101)]
            deadline = time.monotonic() + 20
            while True:
                shown = re.findall(r'string "(Rajada \d+)"', env.bus_messages())
                if len(shown) >= len(expected) or time.monotonic() > deadline:
                    break
                time.sleep(0.2)
            self.assertEqual(shown, expected)

    def test_the_offline_page_shows_its_pending_state_and_a_second_click_starts_no_second_check(self):
        self.environment.state.reset(start_page="program_after_offline.html", health="503")
        self.launch(self.environment.program)
        self.assertEqual(len(self.environment.wait_windows("Quorvanta", 1)), 1)
        idle = self.wait_colour("offline-idle", BUTTON_FACE, ENABLED_BUTTON, timeout=20)
        self.assert_colour(idle, ENABLED_BUTTON, "the retry button before the click")

        self.environment.state.set_health("hang")
        checks_before = len(self.health_requests())
        self.environment.click(*RETRY_BUTTON)
        started = self.environment.state.wait_request(
            lambda r: r[2].startswith("/api/health") and len(self.health_requests()) > checks_before, timeout=10)
        self.assertIsNotNone(started, "the click started no health check")
        # The check hangs: the page has painted its pending state meanwhile.
        pending = self.wait_colour("offline-pending", BUTTON_FACE, DISABLED_BUTTON, timeout=2)
        self.assert_colour(pending, DISABLED_BUTTON, "the retry button while the check runs")
        self.environment.click(*RETRY_BUTTON)

        # The check gives up at its deadline; the button comes back.
        again = self.wait_colour("offline-again", BUTTON_FACE, ENABLED_BUTTON, timeout=15)
        self.assert_colour(again, ENABLED_BUTTON, "the retry button after the check")
        time.sleep(1.5)
        self.assertEqual(len(self.health_requests()), checks_before + 1, self.health_requests())

        # And the way back still works.
        self.environment.state.set_health("ok")
        self.environment.click(*RETRY_BUTTON)
        report = self.wait_report("program-after-offline", timeout=20)
        self.assertEqual(report["path"], "/workorders")

    def test_a_hand_over_of_many_links_keeps_the_commands_answered(self):
        self.environment.state.reset(start_page="program_poll.html")
        self.launch(self.environment.program)
        self.assertIsNotNone(self.environment.state.wait_report("poll", timeout=45))
        links = ["quorvanta://workorder/%d" % i for i in range(50000)]
        second = self.launch(self.environment.program, *links)
        self.assertEqual(second.wait(60), 0, second.output())
        # Only the last links of a launch are taken; the window goes to the
        # last of them, once.
        deadline = time.monotonic() + 20
        arrived = None
        while arrived is None and time.monotonic() < deadline:
            arrived = next((r for r in self.environment.state.reports()
                            if r.get("name") == "poll" and r["path"] == "/workorders/49999" and r["answered"] > 0), None)
            time.sleep(0.2)
        time.sleep(1)
        polls = [r for r in self.environment.state.reports() if r.get("name") == "poll"]
        # No command waited long on either page, and the pages kept reporting.
        worst = max(r["longest_ms"] for r in polls)
        self.assertLess(worst, 2000, "a command waited %d ms" % worst)
        gaps = [b["_received"] - a["_received"] for a, b in zip(polls, polls[1:])]
        self.assertLess(max(gaps), 3.0, "the pages were silent for %.1f s" % max(gaps))
        self.assertIsNotNone(arrived, sorted({r.get("path") for r in polls}))
        paths = {path for _port, method, path in self.environment.state.requests() if method == "GET"}
        self.assertNotIn("/workorders/49998", paths)


if __name__ == "__main__":
    import unittest
    unittest.main()
