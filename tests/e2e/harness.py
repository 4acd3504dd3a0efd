"""What the end-to-end tests run in: a virtual display, a private session bus,
a test CA, the HTTPS test service, a temporary HOME and a fake xdg-open.
Everything started here is stopped by Environment.stop(), also on failure.
"""

import contextlib
import ctypes
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path
from urllib.parse import urlsplit

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "support"))

from test_ca import make_test_ca  # noqa: E402
from test_service import ServiceState, TestService  # noqa: E402

FAKE_XDG_OPEN = """#!/bin/sh
# Records its arguments, one per line, then a blank line. Then stays as many
# seconds as the file beside the record says, as xdg-open does while it runs
# a handler in the foreground.
# One write for the whole record, so that tools running at once do not mix theirs.
record=""
for a in "$@"; do record="$record$a
"; done
printf '%s\\n' "$record" >> "$QV_E2E_OPENED"
if [ -f "$QV_E2E_OPENED.stay" ]; then sleep "$(cat "$QV_E2E_OPENED.stay")"; fi
exit 0
"""


def _die_with_the_harness():
    """In the child before exec: a harness killed outright (a test runner's
    timeout) takes its display, bus and programs with it."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Program:
    """One run of a program under test."""

    def __init__(self, args, env, log_path):
        self.log_path = log_path
        self._log = open(log_path, "wb")
        # A session of its own, so that stopping it also stops its web processes.
        self.process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL, stdout=self._log,
                                        stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=_die_with_the_harness)

    def running(self):
        return self.process.poll() is None

    def wait(self, timeout):
        return self.process.wait(timeout)

    def stop(self):
        if self._log.closed:
            return
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGTERM)
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(10)
            except ProcessLookupError:
                pass
        # Web processes left behind by a crash.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        self._log.close()

    def output(self):
        if not self._log.closed:
            self._log.flush()
        return Path(self.log_path).read_text(errors="replace")


class Environment:
    def __init__(self, ca_file, service_origin, out_dir, program=None, probe=None, widget_tree_module=None,
                 silent_notification_service=None, preload=()):
        self.ca_file = Path(ca_file)
        # Libraries every launched program loads first (LD_PRELOAD): in a
        # build with AddressSanitizer, its runtime. The page bridge's module
        # is built with the sanitizer too, and the engine's web processes,
        # which are not, load it; the runtime must come first in their list.
        self.preload = list(preload)
        self.widget_tree_module = widget_tree_module
        self.silent_notification_service_program = silent_notification_service
        self.out_dir = Path(out_dir)
        self.program = program
        self.probe = probe
        origin = urlsplit(service_origin)
        self.service_origin = "%s://%s" % (origin.scheme, origin.netloc)
        self.port = origin.port or 443
        self._work = Path(tempfile.mkdtemp(prefix="qv-e2e-"))
        self.home = self._work / "home"
        self.bin = self._work / "bin"
        self.opened_log = self._work / "xdg-open.log"
        self.state = ServiceState()
        self.service = None
        self._xvfb = None
        self._bus = None
        self._monitor = None
        self.bus_log = self._work / "bus.log"
        self.display = None
        self.bus_address = None
        self._programs = []

    # --- start and stop --------------------------------------------------------
    def start(self):
        self.out_dir.mkdir(parents=True, exist_ok=True)
        for old in list(self.out_dir.glob("*.png")) + list(self.out_dir.glob("*.log")):
            old.unlink()
        self.home.mkdir()
        self.bin.mkdir()
        xdg_open = self.bin / "xdg-open"
        xdg_open.write_text(FAKE_XDG_OPEN)
        xdg_open.chmod(0o755)
        _, cert, key = make_test_ca(self._work, ca_file=self.ca_file)
        self.service = TestService(self.state, str(cert), str(key), self.port, self.port + 1)
        self.service.start()
        self._start_display()
        self._start_bus()

    def _start_display(self):
        read_end, write_end = os.pipe()
        self._xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True,
            preexec_fn=_die_with_the_harness)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def _start_bus(self):
        self._bus = subprocess.Popen(
            ["dbus-daemon", "--session", "--nofork", "--print-address=1"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, start_new_session=True, text=True,
            preexec_fn=_die_with_the_harness)
        self.bus_address = self._bus.stdout.readline().strip()
        if not self.bus_address:
            raise RuntimeError("the session bus did not start")
        # Everything sent on the bus, for the tests to read (notifications,
        # the launcher entry's badge).
        with open(self.bus_log, "wb") as log:
            self._monitor = subprocess.Popen(["dbus-monitor", "--address", self.bus_address],
                                             stdout=log, stderr=subprocess.DEVNULL, start_new_session=True,
                                             preexec_fn=_die_with_the_harness)

    def stop(self):
        for program in self._programs:
            program.stop()
        self._programs.clear()
        if self.service:
            self.service.stop()
        for process in (self._monitor, self._bus, self._xvfb):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)
        shutil.rmtree(self._work, ignore_errors=True)

    # --- what the tests use --------------------------------------------------------
    def env(self):
        env = {
            "PATH": "%s:%s" % (self.bin, os.environ.get("PATH", "/usr/bin:/bin")),
            "HOME": str(self.home),
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "QV_E2E_OPENED": str(self.opened_log),
            "LANG": "C.UTF-8",
            "TMPDIR": str(self._work),
        }
        for key in ("LD_LIBRARY_PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        return env

    def launch(self, executable, *args, name="program", widget_tree=False, unset=()):
        """Starts a program; with `widget_tree`, one that answers
        widget_tree() (the GTK module of widget_tree_module.cpp); `unset` names
        variables it does not get (DISPLAY, for a start from a place without a
        display)."""
        number = len(self._programs)
        log = self.out_dir / ("%s-%d.log" % (name, number))
        env = {key: value for key, value in self.env().items() if key not in unset}
        if self.preload:
            env["LD_PRELOAD"] = " ".join(self.preload)
            # Leaks of the system libraries' own caches are no finding.
            env["LSAN_OPTIONS"] = ":".join(
                filter(None, [env.get("LSAN_OPTIONS"), "suppressions=%s" % (HERE / "leak_suppressions.txt")]))
        tree_file = None
        if widget_tree:
            if not self.widget_tree_module:
                raise RuntimeError("no widget tree module was given")
            tree_file = self._work / ("widget-tree-%d.json" % number)
            env["GTK_MODULES"] = str(Path(self.widget_tree_module).resolve())
            env["QV_E2E_WIDGET_TREE"] = str(tree_file)
        program = Program([str(executable), *args], env, log)
        program.tree_file = tree_file
        self._programs.append(program)
        return program

    def widget_tree(self, program, timeout=10.0):
        """The visible toplevel windows of `program` with their widgets, as
        the toolkit holds them (a list of nested dicts)."""
        if program.tree_file is None:
            raise RuntimeError("the program was not started with widget_tree=True")
        program.tree_file.unlink(missing_ok=True)
        Path(str(program.tree_file) + ".request").touch()
        deadline = time.monotonic() + timeout
        while not program.tree_file.exists():
            if time.monotonic() > deadline:
                raise AssertionError("the program wrote no widget tree")
            time.sleep(0.05)
        return json.loads(program.tree_file.read_text())

    def opened(self):
        """Each xdg-open call's arguments."""
        if not self.opened_log.exists():
            return []
        calls = self.opened_log.read_text().split("\n\n")
        return [call.split("\n") for call in calls if call]

    def open_tool_stays(self, seconds):
        """From now on the fake xdg-open stays `seconds` after it has recorded
        its call; None: it exits at once again."""
        stay = Path(str(self.opened_log) + ".stay")
        if seconds is None:
            stay.unlink(missing_ok=True)
        else:
            stay.write_text(str(seconds))

    def bus_messages(self):
        """What dbus-monitor printed so far."""
        return self.bus_log.read_text(errors="replace") if self.bus_log.exists() else ""

    def wait_bus_text(self, text, timeout=20.0):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.bus_messages():
                return True
            time.sleep(0.2)
        return False

    @contextlib.contextmanager
    def silent_notification_service(self):
        """Within: a notification service on the test bus that takes every
        call and never answers."""
        with self._notification_service() as service:
            yield service

    @contextlib.contextmanager
    def notification_service(self):
        """Within: a healthy notification service on the test bus, which
        answers every call at once."""
        with self._notification_service("answer") as service:
            yield service

    @contextlib.contextmanager
    def _notification_service(self, *args):
        if not self.silent_notification_service_program:
            raise RuntimeError("no notification service program was given")
        service = subprocess.Popen([self.silent_notification_service_program, *args], env=self.env(),
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                   start_new_session=True, preexec_fn=_die_with_the_harness)
        try:
            if service.stdout.readline().strip() != "ready":
                raise RuntimeError("the notification service did not start")
            yield service
        finally:
            service.kill()
            service.wait(5)

    @contextlib.contextmanager
    def bus_stopped(self):
        """Within: the test bus is stopped (SIGSTOP), as a hung bus daemon;
        it goes on again afterwards, also on failure."""
        os.kill(self._bus.pid, signal.SIGSTOP)
        try:
            yield
        finally:
            os.kill(self._bus.pid, signal.SIGCONT)

    def open_tools_alive(self):
        """How many fake xdg-open processes run now."""
        tool = str(self.bin / "xdg-open").encode()
        alive = 0
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                arguments = (entry / "cmdline").read_bytes().split(b"\0")
            except OSError:
                continue
            if tool in arguments:
                alive += 1
        return alive

    def x(self, *args):
        """Runs an X client (xdotool, xprop) on the test display; its output."""
        done = subprocess.run(list(args), env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              text=True, timeout=30)
        return done.stdout

    def windows_named(self, name):
        """Ids of the mapped windows whose title is exactly `name`."""
        out = self.x("xdotool", "search", "--onlyvisible", "--name", "^%s$" % name)
        return [line for line in out.split() if line]

    def wait_windows(self, name, count, timeout=20.0):
        """The windows titled `name` once there are `count` of them, or what
        there is when `timeout` runs out."""
        deadline = time.monotonic() + timeout
        while True:
            windows = self.windows_named(name)
            if len(windows) >= count or time.monotonic() > deadline:
                return windows
            time.sleep(0.2)

    def window_geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        info = self.x("xwininfo", "-id", window)

        def field(name):
            return int(re.search(r"%s:\s+(-?\d+)" % name, info).group(1))

        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def click(self, x, y):
        # No --sync: it waits for the pointer to move, which it does not when
        # it is there already.
        self.x("xdotool", "mousemove", str(x), str(y), "click", "1")

    def window_manager(self):
        """Starts a window manager (evilwm) on the test display, for what
        only a window manager carries out (full screen); the tests run
        without one otherwise. Returns the process; stop it with
        terminate() and wait()."""
        # Its font is the server's own: Xvfb may have no other.
        manager = subprocess.Popen(["evilwm", "-fn", "cursor"], env=self.env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                   start_new_session=True, preexec_fn=_die_with_the_harness)
        time.sleep(0.5)
        return manager

    def press(self, window, *keys):
        """Gives `window` the keyboard focus and presses `keys` (xdotool key
        names, e.g. "ctrl+q") one after the other."""
        self.x("xdotool", "windowfocus", "--sync", window)
        time.sleep(0.5)
        for key in keys:
            self.x("xdotool", "key", "--clearmodifiers", key)
            # Time for a menu to open or close before the next key.
            time.sleep(0.7)

    def screenshot(self, name):
        path = self.out_dir / (name + ".png")
        subprocess.run(["import", "-display", self.display, "-window", "root", str(path)],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        return path


ENVIRONMENT = None  # set by run_e2e.py


class E2ETestCase(unittest.TestCase):
    """A test that runs programs in the environment. A failed test leaves a
    screenshot (named after it) and the programs' output in the out folder."""

    @property
    def environment(self):
        return ENVIRONMENT

    def setUp(self):
        self.programs = []

    def launch(self, executable, *args, widget_tree=False, unset=()):
        program = self.environment.launch(executable, *args, name=self.id().rsplit(".", 1)[-1],
                                          widget_tree=widget_tree, unset=unset)
        self.programs.append(program)
        return program

    def tearDown(self):
        if self._failed():
            shot = self.environment.screenshot(self.id().rsplit(".", 1)[-1])
            print("\nscreenshot: %s" % shot)
            for program in self.programs:
                print("output of %s:\n%s" % (program.log_path, program.output()[-4000:]))
        for program in self.programs:
            program.stop()
        # After the stop: the leak check runs when a process exits. A web
        # process that dies of a report does not fail the test on its own, as
        # the program starts another.
        for program in self.programs:
            report = sanitizer_report(program.output())
            if report:
                self.fail("a sanitizer report in %s:\n%s" % (program.log_path, report))

    def _failed(self):
        result = self._outcome.result
        problems = list(getattr(result, "failures", [])) + list(getattr(result, "errors", []))
        # A failed subtest is reported under a stand-in that points back here.
        return any(getattr(test, "test_case", test) is self for test, _ in problems)

    def wait_report(self, name, timeout=45.0):
        report = self.environment.state.wait_report(name, timeout)
        if report is None:
            self.fail("no report %r from the pages; reports so far: %r" % (name, self.environment.state.reports()))
        return report


class ProgramTestCase(E2ETestCase):
    """A test of the test variant of the program and its windows titled
    "Quorvanta"; skipped when the program was not built."""

    def setUp(self):
        super().setUp()
        if not self.environment.program:
            self.skipTest("needs quorvanta-test")

    def wait_windows(self, count, timeout=20.0):
        return self.environment.wait_windows("Quorvanta", count, timeout)

    def geometry(self, window):
        return self.environment.window_geometry(window)

    def window_tree(self, program, window):
        """The widget tree of the toplevel that is X window `window` (an id
        as xdotool prints it)."""
        tops = self.environment.widget_tree(program)
        for top in tops:
            if str(top.get("xid")) == window:
                return top
        self.fail("no toplevel %s among %r" % (window, [(t.get("xid"), t.get("title")) for t in tops]))

    def menu_bar_height(self, program, window):
        bars = find_widgets(self.window_tree(program, window), "GtkMenuBar")
        self.assertEqual(len(bars), 1)
        self.assertGreater(bars[0]["height"], 0)
        return bars[0]["height"]

    def assert_centred(self, window, inner, menu_height):
        """The window is centred on the 1600 x 1000 screen and holds the
        menu bar above a web view of `inner` (width, height)."""
        x, y, width, height = self.geometry(window)
        self.assertEqual((x, width, height), ((1600 - inner[0]) // 2, inner[0], inner[1] + menu_height))
        self.assertLessEqual(abs(y - (1000 - height) // 2), 1, (x, y, width, height))


# The first line of a report of AddressSanitizer, LeakSanitizer or
# ThreadSanitizer ("==123==ERROR: AddressSanitizer: ...", "WARNING:
# ThreadSanitizer: ...") and of UndefinedBehaviorSanitizer ("file.cpp:12:5:
# runtime error: ...").
SANITIZER_REPORT = re.compile(r"^(==\d+==\s*(ERROR|WARNING): \w+Sanitizer\b|\S+:\d+:\d+: runtime error: )", re.M)


def sanitizer_report(output):
    """The first sanitizer report in a program's output and what follows it
    (up to 4000 characters), or None."""
    found = SANITIZER_REPORT.search(output)
    return output[found.start():found.start() + 4000] if found else None


def find_widgets(node, type_name):
    """Every widget of `type_name` in the tree under `node`, in tree order
    (menu items' submenus included)."""
    found = [node] if node.get("type") == type_name else []
    for child in node.get("children", []) + ([node["submenu"]] if "submenu" in node else []):
        found += find_widgets(child, type_name)
    return found
