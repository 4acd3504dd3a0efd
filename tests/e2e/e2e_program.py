"""The program's own road in a real window: the start page or a launch link
on a healthy service; the offline page on an unhealthy one and its way back;
numbered popups of the service; links that leave for the system; and the
page commands as the desktop sees them (session bus, xdg-open)."""

import socket
import subprocess
import time
import unittest
from pathlib import Path

from harness import ProgramTestCase

DESKTOP_GLOBAL = {"version": "0.1.0", "platform": "linux"}


class ProgramTest(ProgramTestCase):
    def start(self, *args, start_page="program_where.html", health="ok", **page_vars):
        self.environment.state.reset(start_page=start_page, health=health, **page_vars)
        return self.launch(self.environment.program, *args, widget_tree=True)

    def opened_urls(self):
        return [arg for call in self.environment.opened() for arg in call if arg != "--"]

    # --- start-up ------------------------------------------------------------------------

    def test_healthy_start_opens_the_start_page_and_the_commands_answer(self):
        opened_before = self.opened_urls()
        self.start(start_page="program_commands.html")
        report = self.wait_report("program-commands")
        self.assertEqual(report["path"], "/workorders")
        self.assertEqual(report["desktop_global"], DESKTOP_GLOBAL)
        self.assertIsNone(report["frame_desktop_global"])

        results = report["results"]
        self.assertEqual(results["info"], {"ok": True, "value": {
            "origin": self.environment.service_origin, "platform": "linux", "version": "0.1.0"}})
        self.assertEqual(results["notify"], {"ok": True, "value": None})
        self.assertEqual(results["blank_title"], {"ok": False, "error": "empty_title"})
        self.assertEqual(results["badge"], {"ok": True, "value": None})
        self.assertEqual(results["open"], {"ok": True, "value": None})
        self.assertEqual(results["open_ftp"], {"ok": False, "error": "scheme_not_allowed"})
        self.assertEqual(results["open_relative"], {"ok": False, "error": "relative URL without a base"})
        # Only the offline page may ask for the service again.
        self.assertEqual(results["reload"], {"ok": False, "error": "Command desktop_reload_remote not allowed by ACL"})
        # A name is all of its characters: with a NUL inside it is no command.
        self.assertEqual(results["nul_name"], {"ok": False, "error": "Command desktop_info\x00x not allowed by ACL"})
        self.assertEqual(results["notify_nul"], {"ok": True, "value": None})

        # The notification reaches the session bus with its title and body.
        self.assertTrue(self.environment.wait_bus_text('string "Ordem 7 atribuída"'),
                        self.environment.bus_messages()[-3000:])
        self.assertIn("Abrir</b> & ver", self.environment.bus_messages())
        # The text after a NUL arrives too; the NUL shows as U+FFFD.
        self.assertTrue(self.environment.wait_bus_text('string "\ufffdOrdem 8"'),
                        self.environment.bus_messages()[-3000:])
        self.assertIn('string "antes\ufffddepois"', self.environment.bus_messages())
        self.assertRegex(self.environment.bus_messages(), r'string "count"\s+variant\s+int64 999')
        self.assertEqual(self.opened_urls()[len(opened_before):], ["https://example.com/"])

    def test_a_launch_link_opens_its_target(self):
        self.start("quorvanta://workorder/7?tab=notes#top")
        report = self.wait_report("program-where")
        self.assertEqual((report["path"], report["search"], report["hash"]), ("/workorders/7", "?tab=notes", "#top"))
        self.assertEqual(report["desktop_global"], DESKTOP_GLOBAL)
        # The window's view was started ahead of it; its first page is still its history's first.
        self.assertEqual(report["history_length"], 1)
        # The service hears the health check before anything else.
        paths = [path for _port, _method, path in self.environment.state.requests()]
        self.assertEqual(paths[0], "/api/health", paths)
        self.assertIn("/workorders/7?tab=notes", paths)

    def test_an_unhealthy_start_shows_the_offline_page_until_the_service_answers(self):
        opened_before = self.opened_urls()
        # The launch link is lost with the offline page.
        program = self.start("quorvanta://workorder/7", start_page="program_after_offline.html", health="503")
        windows = self.wait_windows(1)
        self.assertEqual(len(windows), 1)
        # The sizes are the page's; the window holds the menu bar above it.
        menu = self.menu_bar_height(program, windows[0])
        self.assert_centred(windows[0], (1440, 900), menu)
        hints = self.environment.x("xprop", "-id", windows[0], "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 1024 by %d" % (700 + menu), hints)
        time.sleep(1.5)
        self.environment.screenshot("program-offline-page")
        self.assertIsNone(self.environment.state.wait_report("program-after-offline", timeout=1))

        self.environment.state.set_health("ok")
        report = self.wait_report("program-after-offline", timeout=45)
        self.assertEqual(report["path"], "/workorders")
        self.assertIsNone(report["desktop_global"])
        self.assertEqual(report["inner"], [1440, 900])
        # The window keeps having no policies: its mail link is not handed
        # on, and its download does not take place.
        self.assertIsNotNone(self.environment.state.wait_request(
            lambda r: r[2] == "/download?name=offline.txt", timeout=10))
        time.sleep(2.5)
        self.assertNotIn("mailto:offline@example.com", self.opened_urls()[len(opened_before):])
        downloads = Path(self.environment.home) / "Downloads"
        self.assertFalse((downloads / "offline.txt").exists())
        self.assertFalse((Path(self.environment.env()["TMPDIR"]) / "offline.txt").exists())

    def test_a_link_opened_while_running_sends_the_main_window_there(self):
        self.start()
        self.wait_report("program-where")
        second = self.launch(self.environment.program, "quorvanta://login/x?next=%2Fworkorders#top")
        self.assertEqual(second.wait(30), 0)
        # The service has no page at /login; that the window asked for it is enough.
        request = self.environment.state.wait_request(lambda r: r[1] == "GET" and r[2].startswith("/login"))
        self.assertIsNotNone(request, self.environment.state.requests())
        self.assertEqual(request[2], "/login?next=%2Fworkorders")
        self.assertEqual(len(self.wait_windows(1)), 1)

    def test_a_second_start_without_a_display_hands_its_link_to_the_running_window(self):
        self.start()
        self.wait_report("program-where")
        # From a terminal or a script that knows no display: the hand-over
        # needs none.
        second = self.launch(self.environment.program, "quorvanta://workorder/31?from=terminal",
                             unset=("DISPLAY", "WAYLAND_DISPLAY"))
        self.assertEqual(second.wait(30), 0, second.output())
        request = self.environment.state.wait_request(
            lambda r: r[1] == "GET" and r[2].startswith("/workorders/31"))
        self.assertIsNotNone(request, self.environment.state.requests())
        self.assertEqual(request[2], "/workorders/31?from=terminal")
        self.assertEqual(len(self.wait_windows(1)), 1)
        self.assertTrue(self.programs[0].running(), self.programs[0].output())

    def test_a_second_start_hands_over_while_the_session_bus_does_not_answer(self):
        self.start()
        self.wait_report("program-where")
        # The hand-over needs no bus: a second start does not touch it.
        with self.environment.bus_stopped():
            second = self.launch(self.environment.program, "quorvanta://workorder/32?from=stopped-bus")
            try:
                status = second.wait(15)
            except subprocess.TimeoutExpired:
                status = "still running after 15 s"
        self.assertEqual(status, 0, second.output())
        request = self.environment.state.wait_request(
            lambda r: r[1] == "GET" and r[2].startswith("/workorders/32"))
        self.assertIsNotNone(request, self.environment.state.requests())
        self.assertTrue(self.programs[0].running(), self.programs[0].output())

    # --- links that come while the start-up health check is out -----------------------------

    def wait_where(self, path, timeout=45.0):
        """The first "program-where" report from `path`; None when none came in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for report in self.environment.state.reports():
                if report.get("name") == "program-where" and report.get("path") == path:
                    return report
            time.sleep(0.1)
        return None

    def hand_over_two_links_during_the_check(self, answer):
        """Starts with a health check that waits for the test, hands two links
        over from a second launch meanwhile, then lets the check answer."""
        self.start(health="hold")
        checked = self.environment.state.wait_request(lambda r: r[2] == "/api/health", timeout=30)
        self.assertIsNotNone(checked, "no health check")
        second = self.launch(self.environment.program, "quorvanta://workorder/7", "quorvanta://workorder/8")
        self.assertEqual(second.wait(30), 0, second.output())
        time.sleep(0.5)  # the running instance has read the hand-over
        self.environment.state.set_health(answer)
        report = self.wait_where("/workorders/8")
        self.assertIsNotNone(report, self.environment.state.reports())
        # Nothing comes after the last link: the window stays there.
        time.sleep(2)
        where = [r["path"] for r in self.environment.state.reports() if r.get("name") == "program-where"]
        self.assertEqual(where[-1], "/workorders/8", where)
        self.assertEqual(len(self.wait_windows(1)), 1)
        return report

    def test_links_handed_over_during_a_healthy_check_end_on_the_last(self):
        report = self.hand_over_two_links_during_the_check("ok")
        self.assertEqual(report["desktop_global"], DESKTOP_GLOBAL)
        paths = [path for _port, method, path in self.environment.state.requests() if method == "GET"]
        self.assertNotIn("/workorders/7", paths)

    def test_links_handed_over_during_a_failing_check_take_the_offline_window_to_the_last(self):
        report = self.hand_over_two_links_during_the_check("503")
        # The offline window went to the service, and is still the offline
        # window: no page global there.
        self.assertIsNone(report["desktop_global"])

    def hand_over_twenty_links_at_once_during_the_check(self, answer):
        """Twenty hand-overs, as second launches send them, while the check
        waits for the test: the window loads one service page, the last
        link's. Written straight to the running instance's socket, so that
        all of them arrive within the check's 3 s however busy the machine."""
        self.start(health="hold")
        checked = self.environment.state.wait_request(lambda r: r[2] == "/api/health", timeout=30)
        self.assertIsNotNone(checked, "no health check")
        for n in range(1, 21):
            self.hand_over("quorvanta://workorder/%d" % n)
        time.sleep(0.5)  # the running instance has read the hand-overs
        self.environment.state.set_health(answer)
        self.assertIsNotNone(self.wait_where("/workorders/20"), self.environment.state.reports())
        time.sleep(2)
        pages = [path for _port, method, path in self.environment.state.requests()
                 if method == "GET" and path.startswith("/workorders")]
        self.assertEqual(pages, ["/workorders/20"])

    def hand_over(self, *links):
        """One hand-over, as a second launch sends it, written straight to
        the running instance's socket."""
        message = b"\0\0" + b"\0".join([str(self.environment.program).encode()] + [l.encode() for l in links])
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as peer:
            peer.connect(self.single_instance_socket())
            peer.sendall(message)

    def test_a_link_handed_over_as_the_check_fails_takes_the_offline_window_there(self):
        # The link comes while setup opens the offline window and its first
        # page loads.
        self.start(health="hold")
        checked = self.environment.state.wait_request(lambda r: r[2] == "/api/health", timeout=30)
        self.assertIsNotNone(checked, "no health check")
        socket_path = self.single_instance_socket()
        self.environment.state.set_health("503")
        # Before, while and after the window opens: the last one wins.
        for delay, number in ((0.0, 73), (0.05, 74), (0.1, 75), (0.2, 76), (0.4, 77)):
            time.sleep(delay)
            self.hand_over("quorvanta://workorder/%d" % number)
        report = self.wait_where("/workorders/77", timeout=20)
        self.assertIsNotNone(report, (self.environment.state.requests(), self.environment.state.reports()))
        self.assertIsNone(report["desktop_global"])
        time.sleep(2)
        where = [r["path"] for r in self.environment.state.reports() if r.get("name") == "program-where"]
        self.assertEqual(where[-1], "/workorders/77", where)
        self.assertTrue(Path(socket_path).exists())

    def single_instance_socket(self):
        """The path of the Unix socket the running instance listens on for
        second launches, as the kernel lists it."""
        for line in Path("/proc/net/unix").read_text().splitlines()[1:]:
            fields = line.split()
            if len(fields) == 8 and fields[7].endswith("_si.sock"):
                return fields[7]
        self.fail("no single-instance socket")

    def test_twenty_links_at_once_during_a_healthy_check_load_one_page(self):
        self.hand_over_twenty_links_at_once_during_the_check("ok")

    def test_twenty_links_at_once_during_a_failing_check_load_one_page(self):
        self.hand_over_twenty_links_at_once_during_the_check("503")

    def test_a_link_handed_over_while_the_check_hangs_takes_the_offline_window_there(self):
        # The check gets no answer; its deadline decides offline. The link
        # comes a second into the start, while the check is out.
        self.start(health="hang")
        checked = self.environment.state.wait_request(lambda r: r[2] == "/api/health", timeout=30)
        self.assertIsNotNone(checked, "no health check")
        time.sleep(1)
        second = self.launch(self.environment.program, "quorvanta://workorder/77")
        self.assertEqual(second.wait(30), 0, second.output())
        report = self.wait_where("/workorders/77", timeout=20)
        self.assertIsNotNone(report, (self.environment.state.requests(), self.environment.state.reports()))
        self.assertIsNone(report["desktop_global"])
        time.sleep(2)
        where = [r["path"] for r in self.environment.state.reports() if r.get("name") == "program-where"]
        self.assertEqual(where[-1], "/workorders/77", where)
        self.assertEqual(len(self.wait_windows(1)), 1)

    # --- windows and links -----------------------------------------------------------------

    def test_popups_of_the_service_are_numbered_windows_with_the_page_global(self):
        self.start(start_page="program_popups.html")
        self.wait_report("popups-ready")
        self.assertEqual(len(self.wait_windows(1)), 1)
        for n in (1, 2):
            self.environment.click(1200, 700)
            popup = self.wait_report("program-popup-%d" % n)
            self.assertEqual(popup["desktop_global"], DESKTOP_GLOBAL)
            # The grants of the service's pages cover the windows "main" and
            # "win-*": the popup's label is one of them.
            self.assertTrue(popup["info"]["ok"], popup["info"])
        self.assertEqual(len(self.wait_windows(3)), 3)

    def test_tel_and_mail_navigations_reach_the_system_and_file_goes_nowhere(self):
        opened_before = self.opened_urls()
        self.start(start_page="program_navigations.html")
        ready = self.wait_report("navigations-ready")
        stayed = self.wait_report("navigations-stayed")
        self.assertEqual(stayed["url"], ready["url"])
        opened = self.opened_urls()[len(opened_before):]
        self.assertEqual(opened, ["tel:+351210000000", "mailto:navigation@example.com"])


if __name__ == "__main__":
    unittest.main()
