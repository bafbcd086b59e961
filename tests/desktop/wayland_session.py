#!/usr/bin/python3
"""Settings and CounterDemo in a real Wayland session, as a new user of one starts them.

    wayland_session.py SETTINGS COUNTERDEMO

Starts a headless weston with Xwayland in a private runtime folder, then each program with only
a Wayland session's variables (WAYLAND_DISPLAY, DISPLAY naming weston's X server,
XDG_SESSION_TYPE=wayland, XDG_RUNTIME_DIR): each must load Qt's X platform (xcb) and show its
main window on the Xwayland display. With QT_QPA_PLATFORM=wayland set, as a user may, each loads
the Wayland platform instead; without an X display each runs on Wayland and says so once on
standard error. Which platform plugin a program loaded is read from its memory map.

Exit 77 (a skip for CTest) where weston cannot start or a tool is missing; under CI=true that is
a failure (exit 1).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
IN_CI = os.environ.get("CI") == "true"

# (program, title of its main window)
WINDOW_TITLES = {"kx-enc8-settings": "Setup", "kx-enc8-counterdemo": "KX-ENC8 Demo Program"}
XCB_PLUGIN = "platforms/libqxcb.so"
WAYLAND_PLUGIN = "platforms/libqwayland-generic.so"
WAYLAND_LINE = "runs on Wayland, where the compositor, not the program, places the windows"

failures = []


def skip(why):
    if IN_CI:
        print(f"FAIL (CI=true, where this test must run): {why}")
        sys.exit(1)
    print(f"SKIP: {why}")
    sys.exit(SKIP)


def check(condition, what):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return condition()


def end(process):
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


class Weston:
    """A headless weston with Xwayland in a runtime folder of its own (0700)."""

    def __init__(self):
        for tool in ("weston", "Xwayland", "xdotool", "xwininfo"):
            if not shutil.which(tool):
                skip(f"{tool} is not installed (tools/deps.sh installs weston, xwayland, xdotool, x11-utils)")
        self.runtime = tempfile.mkdtemp(prefix="kx-wayland-")  # mode 0700
        os.chmod(self.runtime, 0o700)
        self.socket = f"kx-wayland-{os.getpid()}"
        self.log = os.path.join(self.runtime, "weston.log")
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "XDG_RUNTIME_DIR": self.runtime,
               "HOME": self.runtime}
        with open(os.path.join(self.runtime, "weston.out"), "w") as out:
            self.process = subprocess.Popen(
                ["weston", "--backend=headless-backend.so", "--xwayland", f"--socket={self.socket}",
                 f"--log={self.log}", "--idle-time=0", "--width=1280", "--height=1024"],
                env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        # The X server is the one weston's log names.
        self.display = wait_for(self._display, 15)
        if not self.display or self.process.poll() is not None \
                or not os.path.exists(os.path.join(self.runtime, self.socket)):
            status = self.process.poll()
            said = (self._log() + self._read("weston.out")).strip()[-800:]
            self.down()
            skip(f"weston could not start with Xwayland ({'it exited with status %d' % status if status is not None else 'no X display within 15 s'}); "
                 f"it said:\n{said}")

    def _read(self, name):
        try:
            with open(os.path.join(self.runtime, name), errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def _log(self):
        return self._read("weston.log")

    def _display(self):
        if self.process.poll() is not None:
            return "gone"
        found = re.findall(r"xserver listening on display (:\d+)", self._log())
        return found[-1] if found else None

    def session_env(self, **extra):
        env = {"PATH": "/usr/bin:/bin", "HOME": self.runtime, "LC_ALL": "C.UTF-8",
               "KX_ENC8_SIMULATION": "private",
               "WAYLAND_DISPLAY": self.socket, "DISPLAY": self.display,
               "XDG_SESSION_TYPE": "wayland", "XDG_RUNTIME_DIR": self.runtime}
        # A sanitized build's options go along.
        for name in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        env.update(extra)
        return {k: v for k, v in env.items() if v is not None}

    def down(self):
        end(self.process)
        shutil.rmtree(self.runtime, ignore_errors=True)


def plugins(pid):
    """The platform plugins mapped into the process."""
    try:
        with open(f"/proc/{pid}/maps") as f:
            maps = f.read()
    except OSError:
        return set()
    return {p for p in (XCB_PLUGIN, WAYLAND_PLUGIN) if p in maps}


def x_windows(display, pid, title=None):
    """The visible windows of the process on the X display (with the title, when one is given)."""
    argv = ["xdotool", "search", "--onlyvisible", "--pid", str(pid)]
    argv += ["--name", f"^{re.escape(title)}$"] if title else ["."]
    result = subprocess.run(argv, env={"DISPLAY": display, "PATH": "/usr/bin:/bin"},
                            capture_output=True, text=True)
    return result.stdout.split()


def start(path, env, err):
    return subprocess.Popen([path], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=err, start_new_session=True)


def main():
    programs = sys.argv[1:]
    if len(programs) != 2:
        raise SystemExit(__doc__)
    weston = Weston()
    try:
        print(f"weston: Wayland socket {weston.socket}, Xwayland on {weston.display}")
        for path in programs:
            name = os.path.basename(path)
            title = WINDOW_TITLES[name]

            # Only the session's variables: X11 through Xwayland, the main window shown there.
            with tempfile.TemporaryFile(mode="w+") as err:
                p = start(path, weston.session_env(), err)
                shown = wait_for(lambda: x_windows(weston.display, p.pid, title), 30)
                check(bool(shown), f"{name}: main window \"{title}\" shown on the Xwayland display {weston.display}")
                check(plugins(p.pid) == {XCB_PLUGIN}, f"{name}: loaded the xcb platform plugin only "
                                                      f"(mapped: {sorted(plugins(p.pid))})")
                if shown:
                    info = subprocess.run(["xwininfo", "-id", shown[0]], capture_output=True, text=True,
                                          env={"DISPLAY": weston.display}).stdout
                    check("Map State: IsViewable" in info, f"{name}: its window is viewable")
                end(p)
                err.seek(0)
                check(WAYLAND_LINE not in err.read(), f"{name}: no word of Wayland on standard error")

            # The user's own choice wins.
            with tempfile.TemporaryFile(mode="w+") as err:
                p = start(path, weston.session_env(QT_QPA_PLATFORM="wayland"), err)
                loaded = wait_for(lambda: plugins(p.pid), 30)
                time.sleep(1)
                check(loaded == {WAYLAND_PLUGIN} and p.poll() is None,
                      f"{name}: with QT_QPA_PLATFORM=wayland, the Wayland platform plugin (mapped: {sorted(loaded)})")
                check(not x_windows(weston.display, p.pid), f"{name}: with QT_QPA_PLATFORM=wayland, no X window")
                end(p)

            # No X display: Wayland, said once.
            with tempfile.TemporaryFile(mode="w+") as err:
                p = start(path, weston.session_env(DISPLAY=None), err)
                loaded = wait_for(lambda: plugins(p.pid), 30)
                time.sleep(1)
                check(loaded == {WAYLAND_PLUGIN} and p.poll() is None,
                      f"{name}: without DISPLAY, the Wayland platform plugin (mapped: {sorted(loaded)})")
                end(p)
                err.seek(0)
                said = [line for line in err.read().splitlines() if WAYLAND_LINE in line]
                check(len(said) == 1 and said[0].startswith(f"{name}: no X display is set"),
                      f"{name}: without DISPLAY, one line on standard error says what differs ({said})")
    finally:
        weston.down()
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
