#!/usr/bin/python3
"""Qt's options under a port grant: CounterDemo started by kx-enc8-ports is refused the options
that would make Qt load code from a folder of the caller's, in one line, and loads nothing from
that folder.

    qt_options_under_grant.py LAUNCHER COUNTERDEMO IOPERM_FAKE FAKE_PLATFORM

The launcher runs as root under sudo's variables for nobody, with only the grant faked (a
preloaded ioperm, as the launcher's own tests do, since this kernel may have no port access).
FAKE_PLATFORM is a library Qt takes for the platform plugin "x"; it says so on standard error as
it is loaded. Without a grant the same command line loads it, which shows that the fixture would
see a load. Exit 77 (a skip) when not run as root.
"""

import os
import resource
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
LOADED = "kx-fake-platform: loaded"

failures = []


def check(condition, what, detail=""):
    print(("ok:   " if condition else "FAIL: ") + what)
    if not condition:
        failures.append(what)
        if detail:
            print("      " + detail.replace("\n", "\n      "))


def sanitizer_options():
    return {k: os.environ[k] for k in ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS") if k in os.environ}


def run(argv, env):
    # Qt aborts when the fake platform gives it nothing: no core file for that.
    return subprocess.run(argv, env={**sanitizer_options(), **env}, capture_output=True, text=True, timeout=60,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    launcher, counterdemo, ioperm_fake, fake_platform = sys.argv[1:]
    if os.geteuid() != 0:
        print("SKIP: needs root (the launcher's grant under sudo's variables)")
        sys.exit(SKIP)

    # The caller's folder, readable by nobody, with the fake as a platform plugin and under
    # platforms/ as QT_PLUGIN_PATH would have it.
    folder = tempfile.mkdtemp(prefix="kx-qt-path-")
    os.chmod(folder, 0o755)
    os.mkdir(os.path.join(folder, "platforms"), 0o755)
    for where in (folder, os.path.join(folder, "platforms")):
        shutil.copy(fake_platform, os.path.join(where, "libqx.so"))
    log = os.path.join(folder, "ioperm.log")
    base = {"PATH": "/usr/bin:/bin", "HOME": folder, "LC_ALL": "C.UTF-8", "KX_ENC8_SIMULATION": "private"}
    try:
        # The fixture: outside a grant, Qt loads the fake from the folder named.
        plain = run([counterdemo, "-platformpluginpath", folder, "-platform", "x"], base)
        check(LOADED in plain.stderr, "without a grant, -platformpluginpath loads the fake platform (the fixture works)",
              plain.stderr)
        plain = run([counterdemo, "-platform", "x"], {**base, "QT_PLUGIN_PATH": folder})
        check(LOADED in plain.stderr, "without a grant, QT_PLUGIN_PATH loads the fake platform (the fixture works)",
              plain.stderr)

        # Through the launcher: the grant line, then CounterDemo's one-line refusal.
        granted = run([launcher, "--", counterdemo, "-platformpluginpath", folder, "-platform", "x"],
                      {**base, "SUDO_UID": "65534", "SUDO_GID": "65534", "SUDO_USER": "nobody",
                       "LD_PRELOAD": ioperm_fake, "KX_IOPERM_ALLOW": "300-314", "KX_IOPERM_LOG": log})
        lines = granted.stderr.splitlines()
        own = [line for line in lines if not line.startswith("kx-enc8-ports: ")]
        check(any(line.startswith("kx-enc8-ports: granted I/O ports 0x300-0x314") for line in lines),
              "kx-enc8-ports granted the ports (faked) and started CounterDemo", granted.stderr)
        check(granted.returncode == 1, f"CounterDemo exits with status 1 (got {granted.returncode})", granted.stderr)
        check(len(own) == 1 and own[0].startswith("kx-enc8-counterdemo: -platformpluginpath is refused"),
              "CounterDemo refuses -platformpluginpath in one line", granted.stderr)
        check(LOADED not in granted.stderr, "nothing was loaded from the folder", granted.stderr)
        check(granted.stdout == "", "nothing on standard output", granted.stdout)

        # A process holding the grant that hands its child Qt's plugin path (the launcher itself
        # never passes the variable on).
        child = run([counterdemo, "-platform", "x"], {**base, "KX_ENC8_PORTS": "300-314", "QT_PLUGIN_PATH": folder})
        check(child.returncode == 1 and child.stderr.startswith("kx-enc8-counterdemo: QT_PLUGIN_PATH is refused")
              and child.stderr.count("\n") == 1, "under a grant, QT_PLUGIN_PATH is refused in one line", child.stderr)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main()
