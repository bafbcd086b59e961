#!/usr/bin/python3
"""Settings and CounterDemo started where no display answers, as over a plain ssh login or in a
container: each ends at once with one line saying so and how to get a display, status 1, and
not with Qt's abort.

    headless_start.py PROGRAM...
"""

import os
import subprocess
import sys

failures = []

# No platform chosen. Outside a Wayland session Qt would take X; ":9999" names a display no X
# server of this machine serves. A Wayland session's variables without its compositor (as under
# su, or after the session ended) leave the programs nothing either.
CASES = [("DISPLAY unset", {}), ("a DISPLAY that does not answer", {"DISPLAY": ":9999"}),
         ("a Wayland session whose compositor is gone",
          {"XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-0", "XDG_RUNTIME_DIR": "/nonexistent"})]


def check(condition, what, detail=""):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)
        if detail:
            print("      " + detail.replace("\n", "\n      "))


def main():
    base = {k: v for k, v in os.environ.items()
            if k in ("PATH", "HOME", "LANG", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")}
    for program in sys.argv[1:]:
        name = os.path.basename(program)
        for what, variables in CASES:
            try:
                run = subprocess.run([program], env={**base, **variables}, capture_output=True, text=True,
                                     timeout=30)
            except subprocess.TimeoutExpired:
                check(False, f"{name}, {what}: ends without waiting")
                continue
            detail = f"status {run.returncode}, stderr:\n{run.stderr}"
            check(run.returncode == 1, f"{name}, {what}: status 1", detail)
            check(run.stderr.count("\n") == 1 and run.stderr.endswith("\n"), f"{name}, {what}: one line", detail)
            for words in (f"{name}: ", "no display is reachable to show the window on", "ssh -X",
                          f"xvfb-run {name}"):
                check(words in run.stderr, f"{name}, {what}: says '{words}'", detail)
            check(run.stdout == "", f"{name}, {what}: nothing on standard output", run.stdout)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
