"""An update as the user gets it: the program, started from a copy of its
application folder, finds a newer release on the service, downloads the
package, checks its minisign signature, installs it in place of that folder
and says so through the desktop's notification service, while it keeps
running."""

import base64
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from harness import HERE, ProgramTestCase

UPDATE_KEY = HERE / "update_key" / "updates.key"


class UpdateTest(ProgramTestCase):
    def make_application_folder(self, work):
        """A copy of the program's folder: the executable and its page bridge module."""
        program = Path(self.environment.program)
        folder = work / "Quorvanta"
        folder.mkdir()
        shutil.copy2(program, folder / program.name)
        shutil.copytree(program.parent / "web-extensions", folder / "web-extensions")
        return folder, folder / program.name

    def make_signed_package(self, work, program_name):
        """A release folder of its own name holding a program of the running
        one's name, packed, and its signature as the release record carries it."""
        staging = work / "staging" / "Quorvanta-9.9.9"
        (staging / "share").mkdir(parents=True)
        (staging / program_name).write_text("#!/bin/sh\necho 9.9.9\n")
        (staging / program_name).chmod(0o755)
        (staging / "RELEASE").write_text("9.9.9\n")
        (staging / "share" / "notes.txt").write_text("a newer Quorvanta\n")
        package = work / "package.tar.gz"
        subprocess.run(["tar", "-czf", str(package), "-C", str(staging.parent), staging.name], check=True)
        signature = work / "package.tar.gz.minisig"
        subprocess.run(["minisign", "-S", "-s", str(UPDATE_KEY), "-m", str(package), "-x", str(signature),
                        "-t", "e2e release 9.9.9"], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return package, base64.b64encode(signature.read_bytes()).decode()

    def test_a_signed_release_is_installed_into_the_application_folder_and_announced(self):
        temp = Path(self.environment.env()["TMPDIR"])
        work = Path(tempfile.mkdtemp(prefix="update-", dir=temp))
        folder, executable = self.make_application_folder(work)
        package, signature = self.make_signed_package(work, executable.name)
        origin = self.environment.service_origin
        state = self.environment.state
        state.reset(start_page="program_where.html")
        state.offer_release({"version": "v9.9.9", "notes": "e2e", "platforms": {
            "linux-x86_64-app": {"url": origin + "/updates/package.tar.gz", "signature": signature}}}, str(package))

        program = self.launch(executable)
        self.wait_report("program-where")
        self.assertTrue(self.environment.wait_bus_text('string "Atualização instalada"', timeout=60),
                        self.environment.bus_messages()[-3000:])
        self.assertIn('string "Reinicie o Quorvanta para usar a versão 9.9.9."', self.environment.bus_messages())

        check = state.wait_request(lambda r: r[2].startswith("/api/public/desktop/latest"), timeout=1)
        self.assertEqual(check[2], "/api/public/desktop/latest?target=linux&arch=x86_64&current=0.1.0")
        self.assertIsNotNone(state.wait_request(lambda r: r[2] == "/updates/package.tar.gz", timeout=1))

        # The folder holds the release now, under its own name; the program
        # goes on running the code it started with.
        self.assertEqual(sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*")),
                         sorted(["RELEASE", executable.name, "share", "share/notes.txt"]))
        self.assertEqual((folder / "RELEASE").read_text(), "9.9.9\n")
        self.assertTrue(program.running())
        # The switch happened beside the folder; nothing of it is left there
        # or in the temporary folder.
        self.assertEqual(sorted(p.name for p in work.iterdir()),
                         ["Quorvanta", "package.tar.gz", "package.tar.gz.minisig", "staging"])
        self.assertEqual([p.name for p in temp.glob("quorvanta-update-*")], [])


def other_version_module_folder(program):
    """The page bridge's module as a program of another version ships it,
    built beside the e2e tests (tests/e2e/CMakeLists.txt)."""
    return Path(program).resolve().parent.parent / "tests" / "e2e" / "other-version-web-extensions"


def mapped_files_of_session(session):
    """Every file mapped by the processes of `session` (the program and its
    web processes)."""
    files = set()
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            if os.getsid(int(entry.name)) != session:
                continue
            for line in (entry / "maps").read_text().splitlines():
                parts = line.split(None, 5)
                if len(parts) == 6 and parts[5].startswith("/"):
                    files.add(parts[5])
        except (OSError, ProcessLookupError):
            continue
    return files


class PageBridgeModuleTest(ProgramTestCase):
    def start_from_a_copy(self, module_folder=None):
        work = Path(tempfile.mkdtemp(prefix="module-", dir=self.environment.env()["TMPDIR"]))
        program = Path(self.environment.program)
        folder = work / "Quorvanta"
        folder.mkdir()
        shutil.copy2(program, folder / program.name)
        shutil.copytree(module_folder or program.parent / "web-extensions", folder / "web-extensions")
        self.environment.state.reset(start_page="bridge.html")
        return folder, self.launch(folder / program.name)

    def test_the_running_program_loads_its_own_module_from_a_private_copy(self):
        folder, program = self.start_from_a_copy()
        report = self.wait_report("bridge-page")
        self.assertTrue(report["results"]["info"]["ok"], report["results"]["info"])
        names = {p.name for p in (folder / "web-extensions").iterdir()}
        modules = [f for f in mapped_files_of_session(os.getsid(program.process.pid)) if Path(f).name in names]
        self.assertTrue(modules, "no web process maps the page bridge's module")
        for module in modules:
            private = Path(module).parent
            self.assertFalse(private.is_relative_to(folder), module)
            self.assertIn("-web-extensions-", private.name)
            self.assertEqual(private.stat().st_mode & 0o777, 0o700)
            self.assertEqual(private.stat().st_uid, os.getuid())
        # An update may now put another version's module beside the
        # executable: the copy the program reads stays its own.
        for installed in (folder / "web-extensions").iterdir():
            shutil.copy2(other_version_module_folder(self.environment.program) / installed.name, installed)
        for module in modules:
            self.assertNotEqual(Path(module).read_bytes(), (folder / "web-extensions" / Path(module).name).read_bytes())
        # Killed, the program leaves its copy; the next start removes it.
        program.stop()
        _, again = self.start_from_a_copy()
        self.wait_report("bridge-page")
        for module in modules:
            self.assertFalse(Path(module).parent.exists(), "the copy of an ended run is still there")
        again.stop()

    def test_a_module_of_another_version_refuses_to_serve(self):
        other = other_version_module_folder(self.environment.program)
        self.assertTrue(other.is_dir(), other)
        _, program = self.start_from_a_copy(other)
        report = self.wait_report("bridge-page")
        self.assertEqual(report["results"]["info"], {"ok": False, "error": "page bridge unavailable"})
        self.assertIn("does not serve a program of version", program.output())
