#!/usr/bin/env python3
"""Starts each program inside the clean root on an X server running outside it, waits for its
window, closes it as a window manager would and checks that the program ends with status 0.

    cleanroot_windows.py ROOT PROGRAM...     (as root; ROOT/tmp/.X11-unix is bound to the server's)

The root has nothing but what the packages brought: no X server, no Python, no test tools."""

import os
import signal
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tools"))
sys.path.insert(0, os.path.join(here, "..", "tests", "packaging"))
from xvfb import start_xvfb  # noqa: E402
import xclose  # noqa: E402

root, programs = sys.argv[1], sys.argv[2:]
failures = []
xvfb, display = start_xvfb()
# The server's socket folder, seen inside the root at the same path.
inside = os.path.join(root, "tmp/.X11-unix")
os.makedirs(inside, exist_ok=True)
subprocess.run(["mount", "--bind", "/tmp/.X11-unix", inside], check=True)
try:
    for program in programs:
        env = {"DISPLAY": display, "HOME": "/root", "LANG": "C.UTF-8",
               "PATH": "/usr/sbin:/usr/bin:/sbin:/bin"}
        proc = subprocess.Popen(["chroot", root, program], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        x = xclose.Display(display)
        try:
            titles = x.wait_for_windows(proc)
            if proc.poll() is not None or not titles:
                proc.kill()
                _, err = proc.communicate()
                failures.append(f"{program}: no window (exit {proc.returncode}): {err.strip()}")
                continue
            # A moment of running: Settings' first help window, CounterDemo's idle loop.
            time.sleep(1.5)
            closed = x.close_all()
        finally:
            x.close()
        try:
            _, err = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            _, err = proc.communicate()
        if proc.returncode != 0:
            failures.append(f"{program}: closing {closed} ended it with status {proc.returncode}: {err.strip()}")
        else:
            print(f"cleanroot: {program} showed {titles} and ended cleanly when closed")
finally:
    subprocess.run(["umount", inside])
    xvfb.send_signal(signal.SIGTERM)
    xvfb.wait()
for failure in failures:
    print("cleanroot: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
