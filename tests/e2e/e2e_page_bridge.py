"""The page bridge in a real web view: which page may call what, judged by
the URL of the calling frame; the shell's page scripts in every page; the
embedded page under the shell's own scheme."""

import unittest

from harness import E2ETestCase


def refusal(command):
    return "Command %s not allowed by ACL" % command


class PageBridgeTest(E2ETestCase):
    def start_on(self, start_page, health="ok", **page_vars):
        """Opens the main window on the service's start page, which serves
        `start_page`: the program when there is one, otherwise the probe."""
        env = self.environment
        env.state.reset(start_page=start_page, health=health, **page_vars)
        if env.program:
            return self.launch(env.program)
        return self.launch(env.probe, env.service_origin + "/workorders")

    def test_service_page_has_the_page_scripts_before_its_own(self):
        self.start_on("bridge.html")
        report = self.wait_report("bridge-page")
        self.assertEqual(report["first_script_saw"], "object")
        self.assertEqual(report["shell_api_global"], "object")
        self.assertEqual(report["members"], {name: True for name in
                                             ("core", "deepLink", "notification", "opener", "process", "updater")})
        # The core script keeps the transport to itself.
        self.assertEqual(report["transport_global"], "undefined")
        self.assertTrue(report["results"]["info"]["ok"], report["results"]["info"])

    def test_refused_commands_reject_with_the_acl_text(self):
        self.start_on("bridge.html")
        results = self.wait_report("bridge-page")["results"]
        for key, command in (("refused_plugin", "plugin:process|restart"),
                             ("refused_builtin", "plugin:window|title"),
                             ("refused_unknown", "no_such_command"),
                             ("refused_local_only", "desktop_reload_remote")):
            with self.subTest(command=command):
                self.assertEqual(results[key], {"ok": False, "error": refusal(command)})
        # Arguments that cannot travel are refused before they leave the page.
        self.assertEqual(results["cyclic_args"], {"ok": False, "error": "page bridge: the arguments are not JSON"})

    def assert_refused_everything(self, report):
        commands = {"info": "desktop_info", "notify": "desktop_notify", "badge": "desktop_set_badge",
                    "open": "desktop_open_external", "reload": "desktop_reload_remote",
                    "builtin": "plugin:app|version", "plugin": "plugin:opener|open_url"}
        self.assertEqual(set(report["results"]), set(commands))
        for key, command in commands.items():
            with self.subTest(command=command):
                self.assertEqual(report["results"][key], {"ok": False, "error": refusal(command)})

    def test_frame_of_another_origin_inside_a_service_page_is_refused_everything(self):
        self.start_on("bridge.html")
        foreign = self.wait_report("foreign-iframe")
        self.assertFalse(foreign["top"])
        self.assertEqual(foreign["shell_api_global"], "object")  # it can call, and is refused
        self.assert_refused_everything(foreign)
        # A frame of the service's own origin in the same page is judged by
        # its own URL too, and may call what service pages may.
        same = self.wait_report("same-origin-iframe")
        self.assertFalse(same["top"])
        self.assertTrue(same["results"]["info"]["ok"], same["results"]["info"])
        self.assertEqual(same["results"]["builtin"], {"ok": False, "error": refusal("plugin:app|version")})

    def test_page_of_another_origin_in_the_window_is_refused_everything(self):
        self.start_on("navigate_foreign.html")
        before = self.wait_report("before-foreign")
        self.assertTrue(before["results"]["info"]["ok"], before["results"]["info"])
        foreign = self.wait_report("foreign-top")
        self.assertTrue(foreign["top"])
        self.assertTrue(foreign["url"].startswith(self.environment.service.foreign_origin + "/"), foreign["url"])
        self.assert_refused_everything(foreign)

    def test_call_function_kept_from_an_earlier_page_of_a_frame_is_refused(self):
        # A page of another origin keeps the call function of its own frame,
        # moves the frame to a service page and calls through what it kept:
        # the call belongs to the page the function was made for, not to the
        # one the frame shows now.
        env = self.environment
        self.start_on("retained_transport.html", SERVICE_ORIGIN=env.service_origin)
        report = self.wait_report("retained-transport")
        self.assertTrue(report["url"].startswith(env.service.foreign_origin + "/"), report["url"])
        self.assertEqual(report["results"]["open"],
                         {"ok": False, "error": "page bridge: the frame shows another page now"})
        self.assertNotIn("https://example.com/retained", [arg for call in env.opened() for arg in call])

    def test_embedded_page_is_served_under_the_shell_scheme_and_may_reload_the_service(self):
        self.check_embedded_page(health="503")

    def test_embedded_page_also_when_the_service_does_not_answer(self):
        if not self.environment.program:
            self.skipTest("needs quorvanta-test")
        self.check_embedded_page(health="hang")

    def check_embedded_page(self, health):
        env = self.environment
        if env.program:
            # The program opens the embedded offline page when the service is down.
            program = self.start_on("bridge.html", health=health)
        else:
            env.state.reset(start_page="bridge.html")
            program = self.launch(env.probe, "embedded")
        # Nothing of the service is loaded while the offline page shows...
        self.assertIsNone(env.state.wait_request(lambda r: r[2].startswith("/workorders"), timeout=4))
        self.assertTrue(program.running(), program.output())
        env.state.set_health("ok")
        # ...until its own script, which only runs when the page was served
        # under the shell's scheme, asks for the service again
        # (desktop_reload_remote, allowed to local content only).
        report = self.wait_report("bridge-page", timeout=40)
        self.assertTrue(report["url"].startswith(env.service_origin + "/workorders"), report["url"])


if __name__ == "__main__":
    unittest.main()
