"""A private X server for the project's scripts and tests.

    process, display = start_xvfb()            # Xvfb on a free display, ":N"
    process, display = start_xvfb(display=":5")

Without a display, the server picks a free number itself and says it once it takes
connections, so runs side by side (two build trees, two tests) never meet on one display.
-noreset: scripts often connect and leave before the program under test comes; without it the
server resets as the last client leaves, and a program connecting during the reset is turned
away ("could not connect to display").
"""

import os
import subprocess
import time


def start_xvfb(size="1280x1024", display=None, **popen_args):
    """Starts Xvfb (24-bit, no TCP, no reset) and returns (process, display) once it takes
    connections. popen_args go to subprocess.Popen (env, start_new_session...). Raises
    RuntimeError when the server does not start."""
    args = ["-screen", "0", f"{size}x24", "-nolisten", "tcp", "-noreset"]
    quiet = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL}
    if display:
        number = display.lstrip(":").split(".")[0]
        socket = f"/tmp/.X11-unix/X{number}"
        if os.path.exists(socket):
            raise RuntimeError(f"display {display} is in use")
        process = subprocess.Popen(["Xvfb", display, *args], **quiet, **popen_args)
        end = time.monotonic() + 10
        while not os.path.exists(socket) and process.poll() is None and time.monotonic() < end:
            time.sleep(0.1)
        if not os.path.exists(socket):
            _end(process)
            raise RuntimeError(f"the X server did not start on {display}")
        return process, display
    ready, told = os.pipe()
    try:
        process = subprocess.Popen(["Xvfb", "-displayfd", str(told), *args], pass_fds=(told,), **quiet,
                                   **popen_args)
    finally:
        os.close(told)
    with os.fdopen(ready) as answer:
        number = answer.readline().strip()
    if not number.isdigit():
        _end(process)
        raise RuntimeError("the X server did not start")
    return process, f":{number}"


def _end(process):
    if process.poll() is None:
        process.kill()
    process.wait()
