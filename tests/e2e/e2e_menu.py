"""The shell's stock menu bar in the program's windows, as a person meets
it: on the main window (service page and offline page) and on popups, with
its items, mnemonics and shortcuts; Quit, Close Window, Copy and Paste, Full
Screen and About. What the toolkit holds is read through the test module's
widget tree (widget_tree_module.cpp)."""

import time
import unittest

from harness import ProgramTestCase, find_widgets

MENUS = ["_Quorvanta", "_File", "_Edit", "_View", "_Window", "_Help"]

# Each menu's items (separators left out) with the shortcut shown beside them.
ITEMS = {
    "_Quorvanta": [("_About Quorvanta", ""), ("_Quit", "Ctrl+Q")],
    "_File": [("_Close Window", "Ctrl+W")],
    "_Edit": [("_Undo", "Ctrl+Z"), ("_Redo", "Shift+Ctrl+Z"), ("Cu_t", "Ctrl+X"), ("_Copy", "Ctrl+C"),
              ("_Paste", "Ctrl+V"), ("Select _All", "Ctrl+A")],
    "_View": [("_Full Screen", "F11")],
    "_Window": [("Mi_nimise", ""), ("Ma_ximise", ""), ("_Close", "")],
    "_Help": [("_About Quorvanta", "")],
}


def texts(node):
    return [label["text"] for label in find_widgets(node, "GtkLabel")]


class ProgramMenuTest(ProgramTestCase):
    def start(self, start_page="program_where.html", health="ok", **page_vars):
        self.environment.state.reset(start_page=start_page, health=health, **page_vars)
        return self.launch(self.environment.program, widget_tree=True)

    def the_window(self, count=1):
        windows = self.wait_windows(count)
        self.assertEqual(len(windows), count)
        return windows

    def wait_until(self, condition, timeout=15.0):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                return False
            time.sleep(0.2)
        return True

    def assert_stock_menu_above_the_page(self, program, window, inner):
        """The window's content: the menu bar with the six menus and their
        items, and below it the web view of `inner` size filling the rest."""
        top = self.window_tree(program, window)
        column = top["children"][0]
        strip, view = column["children"]
        self.assertEqual(view["type"], "WebKitWebView")
        bars = find_widgets(strip, "GtkMenuBar")
        self.assertEqual(len(bars), 1)
        bar = bars[0]
        self.assertEqual([menu["label"] for menu in bar["children"]], MENUS)
        for menu in bar["children"]:
            with self.subTest(menu=menu["label"]):
                items = [(item["label"], item["accelerator"]) for item in menu["submenu"]["children"]
                         if item["type"] == "GtkMenuItem"]
                self.assertEqual(items, ITEMS[menu["label"]])
        self.assertTrue(bar["mapped"])
        self.assertEqual((bar["x"], bar["y"], bar["width"]), (top["x"], top["y"], top["width"]))
        self.assertEqual((view["x"], view["y"]), (top["x"], top["y"] + bar["height"]))
        self.assertEqual([view["width"], view["height"]], inner)
        self.assertEqual(top["height"], inner[1] + bar["height"])
        return bar

    # --- the menu bar in every window ------------------------------------------------------------

    def test_main_window_and_popups_carry_the_stock_menu_above_their_page(self):
        program = self.start(start_page="program_popups.html")
        self.wait_report("popups-ready")
        main = self.the_window()[0]
        bar = self.assert_stock_menu_above_the_page(program, main, [1440, 900])
        self.assert_centred(main, (1440, 900), bar["height"])
        hints = self.environment.x("xprop", "-id", main, "WM_NORMAL_HINTS")
        self.assertIn("program specified minimum size: 1024 by %d" % (700 + bar["height"]), hints)

        self.environment.click(1200, 700)
        self.wait_report("program-popup-1")
        popup = next(w for w in self.the_window(2) if w != main)
        self.assert_stock_menu_above_the_page(program, popup, [400, 300])
        self.assertEqual(self.geometry(popup), (20, 20, 400, 300 + bar["height"]))
        self.environment.screenshot("menu-main-and-popup")

    def test_the_offline_page_carries_the_stock_menu(self):
        program = self.start(start_page="program_after_offline.html", health="503")
        main = self.the_window()[0]
        self.assert_stock_menu_above_the_page(program, main, [1440, 900])
        # The embedded page takes a moment to show.
        time.sleep(5)
        self.assertTrue(program.running(), program.output())
        self.environment.screenshot("menu-offline-page")

    def test_about_shows_the_name_the_version_and_the_mark(self):
        program = self.start()
        self.wait_report("program-where")
        main = self.the_window()[0]
        # The application menu by its mnemonic, then its first item.
        self.environment.press(main, "alt+q", "a")
        about = None

        def about_shown():
            nonlocal about
            about = next((t for t in self.environment.widget_tree(program) if t.get("title") == "About Quorvanta"),
                         None)
            return about is not None

        self.assertTrue(self.wait_until(about_shown), self.environment.widget_tree(program))
        shown = texts(about)
        self.assertIn("Quorvanta", shown)
        self.assertIn("0.1.0", shown)
        self.assertIn([32, 32], [image.get("pixbuf") for image in find_widgets(about, "GtkImage")])
        self.environment.screenshot("menu-about")

    # --- what the items do ------------------------------------------------------------------------

    def test_ctrl_q_ends_the_program_with_status_0(self):
        program = self.start()
        self.wait_report("program-where")
        self.environment.press(self.the_window()[0], "ctrl+q")
        self.assertEqual(program.wait(20), 0, program.output())

    def test_ctrl_w_on_a_popup_closes_only_the_popup(self):
        program = self.start(start_page="program_popups.html")
        self.wait_report("popups-ready")
        main = self.the_window()[0]
        self.environment.click(1200, 700)
        self.wait_report("program-popup-1")
        popup = next(w for w in self.the_window(2) if w != main)
        self.environment.press(popup, "ctrl+w")
        self.assertTrue(self.wait_until(lambda: self.environment.windows_named("Quorvanta") == [main]),
                        self.environment.windows_named("Quorvanta"))
        time.sleep(1)
        self.assertTrue(program.running(), program.output())
        self.assertEqual(self.environment.windows_named("Quorvanta"), [main])

    def test_copy_then_paste_moves_text_between_two_fields(self):
        # The Edit menu by its mnemonics, and the shortcuts, which the page
        # sees first.
        routes = {
            "the menu": (["alt+e", "c"], ["alt+e", "p"], []),
            "the keys": (["ctrl+c"], ["ctrl+v"], ["c", "v"]),
        }
        for route, (copy, paste, page_keys) in routes.items():
            with self.subTest(route=route):
                program = self.start(start_page="program_edit.html", ROUTE=route)
                try:
                    ready = self.wait_report("edit-ready")
                    self.assertEqual(ready["focused"], "from")
                    main = self.the_window()[0]
                    self.environment.press(main, *copy)
                    self.wait_report("edit-copied", timeout=10)
                    view = find_widgets(self.window_tree(program, main), "WebKitWebView")[0]
                    self.environment.click(view["x"] + ready["to_centre"][0], view["y"] + ready["to_centre"][1])
                    self.wait_report("edit-to-focused", timeout=10)
                    self.environment.press(main, *paste)
                    pasted = self.wait_report("edit-pasted", timeout=10)
                    self.assertEqual(pasted["value"], "moved by " + route)
                    self.assertEqual(pasted["ctrl_keys"], page_keys)
                finally:
                    program.stop()
                    self.wait_until(lambda: not self.environment.windows_named("Quorvanta"))

    def test_f11_toggles_full_screen(self):
        manager = self.environment.window_manager()

        def stop_manager():
            manager.terminate()
            manager.wait(10)

        self.addCleanup(stop_manager)
        program = self.start()
        self.wait_report("program-where")
        main = self.the_window()[0]
        height = self.menu_bar_height(program, main)
        self.assertEqual(self.geometry(main)[2:], (1440, 900 + height))
        self.environment.press(main, "F11")
        self.assertTrue(self.wait_until(lambda: self.geometry(main) == (0, 0, 1600, 1000)), self.geometry(main))
        self.environment.screenshot("menu-full-screen")
        self.environment.press(main, "F11")
        self.assertTrue(self.wait_until(lambda: self.geometry(main)[2:] == (1440, 900 + height)), self.geometry(main))

if __name__ == "__main__":
    unittest.main()
