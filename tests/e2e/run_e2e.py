#!/usr/bin/env python3
"""Runs the end-to-end tests (e2e_*.py beside this file) in their own
environment: virtual display, private session bus, HTTPS test service, test
CA, temporary HOME, fake xdg-open (harness.py). Stops all of it at the end,
also when a test fails or the run is interrupted.

Run by CTest (label e2e); by hand:
  run_e2e.py --program build/ci/src/quorvanta-test --probe build/ci/tests/e2e/qv_shell_probe \
             --ca-file build/ci/e2e/ca.pem --service-origin https://localhost:47443 --out /some/folder [-k name]
"""

import argparse
import signal
import sys
import unittest
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", help="the test variant of the program (quorvanta-test)")
    parser.add_argument("--probe", help="the shell's own test program (qv_shell_probe)")
    parser.add_argument("--widget-tree-module", help="the GTK module that reports a program's widget tree")
    parser.add_argument("--silent-notification-service",
                        help="a notification service that never answers (qv_e2e_silent_notifications)")
    parser.add_argument("--ca-file", required=True, help="where the test variant expects the test CA")
    parser.add_argument("--service-origin", required=True)
    parser.add_argument("--out", required=True, help="folder for screenshots and program output")
    parser.add_argument("--preload", action="append", default=[],
                        help="a library the programs load first (the AddressSanitizer runtime of a sanitized build)")
    parser.add_argument("-k", dest="patterns", action="append", help="only tests whose name contains this")
    options = parser.parse_args()

    def interrupted(signum, _frame):
        raise SystemExit(128 + signum)

    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGINT, interrupted)

    environment = harness.Environment(options.ca_file, options.service_origin, options.out,
                                      program=options.program, probe=options.probe,
                                      widget_tree_module=options.widget_tree_module,
                                      silent_notification_service=options.silent_notification_service,
                                      preload=options.preload)
    harness.ENVIRONMENT = environment
    try:
        environment.start()
        loader = unittest.TestLoader()
        if options.patterns:
            loader.testNamePatterns = ["*%s*" % p for p in options.patterns]
        suite = loader.discover(str(HERE), pattern="e2e_*.py", top_level_dir=str(HERE))
        result = unittest.TextTestRunner(verbosity=2).run(suite)
        return 0 if result.wasSuccessful() and result.testsRun > 0 else 1
    finally:
        environment.stop()


if __name__ == "__main__":
    sys.exit(main())
