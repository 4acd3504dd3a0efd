"""The program's windows as a person meets them, in a real window under Xvfb:
the main window's size, title, icon and page global; popups opened by a
click; links to other sites, mail links and downloads; the badge on the
session bus."""

import time
import unittest
from pathlib import Path

from harness import ProgramTestCase

DESKTOP_GLOBAL = {"version": "0.1.0", "platform": "linux"}


def refusal(command):
    return "Command %s not allowed by ACL" % command


class ProgramWindowTest(ProgramTestCase):
    def start_on(self, start_page, **page_vars):
        self.environment.state.reset(start_page=start_page, **page_vars)
        return self.launch(self.environment.program, widget_tree=True)

    def test_main_window_size_title_icon_and_page_global(self):
        program = self.start_on("window.html")
        report = self.wait_report("main-window")
        self.assertEqual(report["inner"], [1440, 900])
        self.assertEqual(report["desktop_global"], DESKTOP_GLOBAL)
        # The page global is the main frame's alone; the shell's page
        # scripts are in every frame.
        self.assertIsNone(report["frame_desktop_global"])
        self.assertEqual(report["frame_api"], "object")

        windows = self.wait_windows(1)
        self.assertEqual(len(windows), 1)
        # The sizes are the page's; the window holds the menu bar above it.
        menu = self.menu_bar_height(program, windows[0])
        self.assert_centred(windows[0], (1440, 900), menu)
        hints = self.environment.x("xprop", "-id", windows[0], "WM_NORMAL_HINTS", "_NET_WM_ICON")
        self.assertIn("program specified minimum size: 1024 by %d" % (700 + menu), hints)
        self.assertIn("Icon (32 x 32)", hints)

        # The badge reaches the session bus as the launcher entry's signal.
        self.assertEqual(report["results"]["badge"], {"ok": True, "value": None})
        self.assertTrue(self.environment.wait_bus_text("com.canonical.Unity.LauncherEntry"),
                        self.environment.bus_messages()[-3000:])
        self.assertRegex(self.environment.bus_messages(), r'string "count"\s+variant\s+int64 7')

    def click_to_open(self, kind):
        self.start_on("popup_opener.html", KIND=kind)
        self.wait_report("opener-ready")
        self.assertEqual(len(self.wait_windows(1)), 1)
        self.environment.click(800, 500)
        return self.wait_report("opener-clicked")

    def menu_height(self):
        return self.menu_bar_height(self.programs[0], self.wait_windows(1)[0])

    def test_popup_of_the_service_opens_as_a_window_of_its_own(self):
        clicked = self.click_to_open("same-origin")
        menu = self.menu_height()
        self.assertEqual((clicked["got_window"], clicked["closed"]), (True, False))
        popup = self.wait_report("popup-page")
        self.assertEqual(popup["inner"], [640, 480])
        self.assertTrue(popup["has_opener"])
        self.assertEqual(popup["desktop_global"], DESKTOP_GLOBAL)
        self.assertTrue(popup["results"]["info"]["ok"], popup["results"]["info"])
        self.assertEqual(popup["results"]["builtin"], {"ok": False, "error": refusal("plugin:window|title")})

        windows = self.wait_windows(2)
        self.assertEqual(len(windows), 2)
        geometries = {w: self.geometry(w) for w in windows}
        popup_window = next(w for w, g in geometries.items() if g[2:] == (640, 480 + menu))
        self.assertEqual(geometries[popup_window][:2], (40, 50))
        # A popup has no minimum size of its own.
        self.assertNotRegex(self.environment.x("xprop", "-id", popup_window, "WM_NORMAL_HINTS"),
                            r"minimum size: [1-9]")

    def test_popup_that_gives_only_a_width_gets_the_default_size(self):
        self.click_to_open("width-only")
        popup = self.wait_report("popup-page")
        self.assertEqual(popup["inner"], [800, 600])

    def test_popup_that_closes_itself_goes_away_and_the_program_stays(self):
        self.click_to_open("closing")
        self.wait_report("popup-page")
        deadline = time.monotonic() + 15
        while len(self.environment.windows_named("Quorvanta")) != 1 and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(len(self.environment.windows_named("Quorvanta")), 1)
        self.assertTrue(self.programs[0].running(), self.programs[0].output())

    def test_window_for_another_site_goes_to_the_system_browser(self):
        clicked = self.click_to_open("other-site")
        # The engine had handed the page a window before the policy said no;
        # it is closed at once.
        self.assertTrue(clicked["closed"] or not clicked["got_window"], clicked)
        self.assertIn("https://example.org/from-window-open", sum(self.environment.opened(), []))
        self.assertEqual(len(self.wait_windows(2, timeout=2)), 1)

    def test_window_for_a_data_url_is_denied_without_trace(self):
        opened_before = self.environment.opened()
        clicked = self.click_to_open("data")
        self.assertTrue(clicked["closed"] or not clicked["got_window"], clicked)
        self.assertEqual(self.environment.opened(), opened_before)
        self.assertEqual(len(self.wait_windows(2, timeout=2)), 1)

    def test_mail_link_goes_to_the_system_and_downloads_land_in_downloads_or_fail_loudly(self):
        self.start_on("leave.html")
        ready = self.wait_report("leave-ready")
        stayed = self.wait_report("leave-stayed")
        # Neither the mail link nor the downloads took the page away.
        self.assertEqual(stayed["url"], ready["url"])
        self.assertIn("mailto:someone@example.com?subject=e2e", sum(self.environment.opened(), []))

        downloads = Path(self.environment.home) / "Downloads"
        # A taken name is numbered before its first ".".
        for name in ("report.txt", "report (1).txt", "archive.tar.gz", "archive (1).tar.gz"):
            with self.subTest(file=name):
                path = downloads / name
                deadline = time.monotonic() + 10
                while not path.exists() and time.monotonic() < deadline:
                    time.sleep(0.2)
                self.assertEqual(path.read_bytes(), b"downloaded by the e2e test\n")
        self.assertTrue(self.environment.wait_bus_text("Transferência concluída"),
                        self.environment.bus_messages()[-3000:])
        # The download that broke off ends as a failure.
        self.assertTrue(self.environment.wait_bus_text("Transferência falhou"),
                        self.environment.bus_messages()[-3000:])

    def test_a_long_name_beyond_ascii_lands_cut_to_what_the_file_system_holds(self):
        # 130 Cyrillic letters and ".txt": 264 bytes, more than a name may hold.
        name = "\u0434" * 130 + ".txt"
        bus = self.environment.bus_messages
        done_before, failed_before = bus().count("Transferência concluída"), bus().count("Transferência falhou")
        self.start_on("download.html", NAME=name)
        ready = self.wait_report("download-ready")
        self.assertEqual(self.wait_report("download-stayed")["url"], ready["url"])

        # Cut after a whole letter, the extension kept, to what the file
        # system holds (less what the engine adds while it writes).
        downloads = Path(self.environment.home) / "Downloads"
        deadline = time.monotonic() + 15
        landed = []
        while not landed and time.monotonic() < deadline:
            time.sleep(0.2)
            landed = [p for p in downloads.glob("\u0434*.txt")] if downloads.exists() else []
        self.assertEqual(len(landed), 1, landed)
        stem = landed[0].name[:-len(".txt")]
        self.assertEqual(stem, "\u0434" * len(stem))
        self.assertGreater(len(stem), 100)
        self.assertLessEqual(len(landed[0].name.encode()), 255)
        self.assertEqual(landed[0].read_bytes(), b"downloaded by the e2e test\n")
        deadline = time.monotonic() + 15
        while bus().count("Transferência concluída") == done_before and time.monotonic() < deadline:
            time.sleep(0.2)
        self.assertEqual(bus().count("Transferência concluída"), done_before + 1, bus()[-3000:])
        self.assertEqual(bus().count("Transferência falhou"), failed_before)

    def test_cookies_of_the_service_outlive_the_program(self):
        cookie = "qv_e2e_%d" % time.monotonic_ns()
        first = self.start_on("cookie.html", COOKIE=cookie)
        self.assertFalse(self.wait_report("cookie-page")["had_cookie"])
        time.sleep(1)
        first.stop()
        self.start_on("cookie.html", COOKIE=cookie)
        self.assertTrue(self.wait_report("cookie-page")["had_cookie"])


if __name__ == "__main__":
    unittest.main()
