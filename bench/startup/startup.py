#!/usr/bin/env python3
"""The start-up and memory benchmark (run it through bench/startup/run).

Under one Xvfb display with a private session bus, against the local HTTPS
service of bench_service.py, it starts side by side, round after round:
- the program (the test variant, which trusts the benchmark's test CA),
- the floor: a bare engine window (qv_bench_bare_webview), with the engine's
  default settings and with hardware acceleration set to never,
- Chromium's app mode, when chromium is installed.
Each start is timed from just before the process is spawned to the arrival of
the start page's load beacon; 2 s later the PSS of the whole process tree
(every process of its session) is read from /proc/<pid>/smaps_rollup.
"""

import argparse
import base64
import hashlib
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent.parent / "tests" / "e2e"))
sys.path.insert(0, str(HERE.parent.parent / "tests" / "support"))

import harness  # noqa: E402
from bench_service import BenchService  # noqa: E402
from test_ca import make_test_ca  # noqa: E402

LOAD_TIMEOUT = 30.0


class BenchEnvironment(harness.Environment):
    """The end-to-end tests' display, bus and test CA, with the benchmark's
    service instead of the test service."""

    def start(self):
        self.out_dir.mkdir(parents=True, exist_ok=True)
        self.home.mkdir()
        self.bin.mkdir()
        _, self.cert, self.key = make_test_ca(self._work, ca_file=self.ca_file)
        self.service = BenchService(str(self.cert), str(self.key), self.port)
        self.service.start()
        self._start_display()
        self._start_bus()

    def home_of(self, name):
        """A HOME kept across the rounds of one contestant (its profile stays warm)."""
        home = self._work / ("home-" + name)
        home.mkdir(exist_ok=True)
        return home


def spki_hash(cert_file):
    """base64 of the SHA-256 of the certificate's public key (Chromium's SPKI pin)."""
    pem = subprocess.run(["openssl", "x509", "-in", str(cert_file), "-pubkey", "-noout"], check=True,
                         stdout=subprocess.PIPE).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=pem, check=True,
                         stdout=subprocess.PIPE).stdout
    return base64.b64encode(hashlib.sha256(der).digest()).decode()


def contestants(options, environment):
    url = environment.service_origin + "/workorders"
    bare = str(Path(options.build) / "bench" / "qv_bench_bare_webview")
    found = [
        ("program", [str(Path(options.build) / "src" / "quorvanta-test")]),
        ("bare", [bare, url, "--trust-cert", str(environment.cert)]),
        ("bare-never", [bare, url, "--trust-cert", str(environment.cert), "--acceleration", "never"]),
    ]
    for other in options.compare or []:
        name, _, executable = other.partition("=")
        found.append((name, [executable]))
    chromium = shutil.which("chromium")
    if chromium and not options.no_chromium:
        args = [chromium, "--app=" + url, "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + str(environment.home_of("chromium") / "profile"),
                "--ignore-certificate-errors-spki-list=" + spki_hash(environment.cert),
                # No keyring on the private bus: a prompt for one would stall the start.
                "--password-store=basic"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")  # Chromium refuses to run as root otherwise
        found.append(("chromium", args))
    return found


def tree_pss_kib(session):
    """PSS of every process in the session `session`, in KiB, and their count."""
    total, count = 0, 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            stat = Path("/proc", entry, "stat").read_text()
            # The fields after the command's closing parenthesis: state, ppid, pgrp, session.
            fields = stat[stat.rindex(")") + 2:].split()
            if int(fields[3]) != session:
                continue
            for line in Path("/proc", entry, "smaps_rollup").read_text().splitlines():
                if line.startswith("Pss:"):
                    total += int(line.split()[1])
                    count += 1
                    break
        except (OSError, ValueError):
            continue  # gone meanwhile
    return total, count


def run_once(environment, name, args, settle):
    env = environment.env()
    env["HOME"] = str(environment.home_of(name))
    log = environment.out_dir / ("%s.log" % name)
    started = time.monotonic()
    program = harness.Program(args, env, log)
    try:
        loaded = None
        while loaded is None and program.running() and time.monotonic() - started < LOAD_TIMEOUT:
            loaded = environment.service.beacons.wait_after(started, 0.1)
        if loaded is None:
            environment.screenshot("no-load-" + name)
            status = program.process.poll()
            return "ended with status %s" % status if status is not None else "no load beacon"
        time.sleep(settle)
        pss, processes = tree_pss_kib(program.process.pid)
        return loaded - started, pss, processes
    finally:
        program.stop()


def summary(values):
    ordered = sorted(values)
    median = statistics.median(ordered)
    quartiles = statistics.quantiles(ordered, n=4) if len(ordered) > 1 else [median, median, median]
    return median, quartiles[0], quartiles[2], ordered[0], ordered[-1]


def print_results(results, floor):
    print()
    print("start to loaded (s) and whole-tree PSS (MB): median (interquartile range) [min-max]")
    print("%-11s %5s | %-33s | %-33s | %s" % ("", "runs", "start to loaded", "PSS, processes", "ratio to " + floor))
    base = results.get(floor)
    base_time = statistics.median(r[0] for r in base) if base else None
    base_pss = statistics.median(r[1] for r in base) if base else None
    for name, runs in results.items():
        if not runs:
            print("%-11s %5d | no start reached its load beacon" % (name, 0))
            continue
        t = summary([r[0] for r in runs])
        m = summary([r[1] / 1024 for r in runs])
        procs = statistics.median(r[2] for r in runs)
        ratio = ""
        if base_time:
            ratio = "time %.2fx, PSS %.2fx" % (t[0] / base_time, (m[0] * 1024) / base_pss)
        print("%-11s %5d | %.3f (%.3f-%.3f) [%.3f-%.3f] | %6.1f (%6.1f-%6.1f) %2.0f procs | %s"
              % (name, len(runs), *t, *m[:3], procs, ratio))


def sizes(build):
    program = Path(build) / "src" / "quorvanta"
    with tempfile.TemporaryDirectory(prefix="qv-bench-size-") as work:
        stripped = Path(work) / "quorvanta"
        subprocess.run(["strip", "-o", str(stripped), str(program)], check=True)
        stage = Path(work) / "stage"
        subprocess.run(["cmake", "--install", str(build), "--strip", "--prefix", "/usr/local"], check=True,
                       env=dict(os.environ, DESTDIR=str(stage)), stdout=subprocess.DEVNULL)
        appdir = stage / "usr" / "local" / "lib" / "quorvanta"
        folder = sum(f.stat().st_size for f in appdir.rglob("*") if f.is_file() and not f.is_symlink())
        print("stripped program: %.2f MB (%d bytes); installed application folder: %.2f MB (%d bytes)"
              % (stripped.stat().st_size / 1e6, stripped.stat().st_size, folder / 1e6, folder))


def display_gl():
    """What the display offers the engine, as the program judges it: a GPU
    render node or none."""
    nodes = sorted(Path("/dev/dri").glob("renderD*")) if Path("/dev/dri").is_dir() else []
    return "render nodes: " + (", ".join(str(n) for n in nodes) if nodes else "none (software GL only)")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="the release build folder")
    parser.add_argument("--ca-file", required=True, help="where the test variant expects the test CA")
    parser.add_argument("--service-origin", required=True, help="the test variant's service origin")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after load before PSS is read")
    parser.add_argument("--no-chromium", action="store_true")
    parser.add_argument("--only", action="append", help="only these contestants (repeatable)")
    parser.add_argument("--compare", action="append", metavar="NAME=EXECUTABLE",
                        help="another build of the program's test variant (same service origin and CA), "
                             "started like the program, e.g. before=build/before/src/quorvanta-test")
    options = parser.parse_args()

    out = Path(options.build) / "bench" / "startup-out"
    environment = BenchEnvironment(options.ca_file, options.service_origin, out)
    try:
        environment.start()
        chosen = [c for c in contestants(options, environment) if not options.only or c[0] in options.only]
        results = {name: [] for name, _ in chosen}
        failures = {name: 0 for name, _ in chosen}
        print("%d rounds (and one warm-up) of: %s; %s" % (options.rounds, ", ".join(results), display_gl()))
        for round_number in range(options.rounds + 1):
            # A different first contestant each round, so none always starts on a colder machine.
            order = chosen[round_number % len(chosen):] + chosen[:round_number % len(chosen)]
            for name, args in order:
                outcome = run_once(environment, name, args, options.settle)
                if isinstance(outcome, str):
                    failures[name] += 1
                    print("  %s: %s before its page loaded (log and screenshot in %s)" % (name, outcome, out))
                elif round_number > 0:
                    results[name].append(outcome)
            print("  round %d done" % round_number if round_number else "  warm-up done", flush=True)
        print_results(results, "bare")
        for name, count in failures.items():
            if count:
                print("%s: %d starts did not load their page" % (name, count))
        sizes(options.build)
    finally:
        environment.stop()


if __name__ == "__main__":
    main()
