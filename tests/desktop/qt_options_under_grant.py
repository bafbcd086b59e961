#!/usr/bin/python3
"""Qt's options under a port grant: CounterDemo started by kx-enc8-ports is refused the options
that would make Qt load code from a folder of the caller's, in one line, and loads nothing from
that folder.

    qt_options_under_grant.py LAUNCHER COUNTERDEMO IOPERM_FAKE FAKE_PLATFORM BUILD_DIR STAGE AS_INVOKER

The launcher runs as root under sudo's variables for nobody, below a process of nobody's
(AS_INVOKER, as above a real sudo), with only the grant faked (a
preloaded ioperm, as the launcher's own tests do, since this kernel may have no port access).
FAKE_PLATFORM is a library Qt takes for the platform plugin "x"; it says so on standard error as
it is loaded. Without a grant the same command line loads it, which shows that the fixture would
see a load. Exit 77 (a skip) when not run as root.

CounterDemo runs as nobody, who may not be able to enter the build tree (root's 0700 home): the
launcher, CounterDemo and the build tree's libraries are copied to STAGE first, each at its
place relative to BUILD_DIR (the build tree's run paths are relative to the program), and STAGE
is removed afterwards; what a killed run left there goes at the next start.
"""

import os
import resource
import shutil
import subprocess
import sys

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


def make_stage(stage, build, programs):
    """STAGE afresh, owned by this user and writable by it alone, with PROGRAMS and every library
    of the build tree's lib/ copied at their places relative to BUILD."""
    root = os.path.dirname(stage)
    for attempt in range(4):  # another test of this tree removes the root when it leaves last
        os.makedirs(root, mode=0o755, exist_ok=True)
        info = os.lstat(root)
        if not os.path.isdir(root) or os.path.islink(root) or info.st_uid != os.geteuid() or info.st_mode & 0o022:
            raise SystemExit(f"FAIL: {root} is not a folder of this user's that only it can write to; remove it")
        os.chmod(root, 0o755)
        shutil.rmtree(stage, ignore_errors=True)
        try:
            os.mkdir(stage, 0o755)
            break
        except FileNotFoundError:
            if attempt == 3:
                raise

    def put(path):
        target = os.path.join(stage, os.path.relpath(path, build))
        os.makedirs(os.path.dirname(target), mode=0o755, exist_ok=True)
        if os.path.islink(path):
            os.symlink(os.readlink(path), target)
        else:
            shutil.copy2(path, target)
        return target

    staged = [put(p) for p in programs]
    for folder in (os.path.join(build, "lib"), os.path.join(build, "lib", "hardware")):
        for name in os.listdir(folder):
            if ".so" in name and not os.path.isdir(os.path.join(folder, name)):
                put(os.path.join(folder, name))
    for dirpath, dirnames, _ in os.walk(stage):
        for d in dirnames:
            os.chmod(os.path.join(dirpath, d), 0o755)
    return staged


def main():
    if len(sys.argv) != 8:
        raise SystemExit(__doc__)
    launcher, counterdemo, ioperm_fake, fake_platform, build, stage, as_invoker = sys.argv[1:]
    if os.geteuid() != 0:
        print("SKIP: needs root (the launcher's grant under sudo's variables)")
        sys.exit(SKIP)
    try:
        launcher, counterdemo = make_stage(stage, build, [launcher, counterdemo])
        checks(launcher, counterdemo, ioperm_fake, fake_platform, stage, as_invoker)
    finally:
        shutil.rmtree(stage, ignore_errors=True)
        try:
            os.rmdir(os.path.dirname(stage))  # only when no other test's folder is left in it
        except OSError:
            pass
    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


def checks(launcher, counterdemo, ioperm_fake, fake_platform, stage, as_invoker):
    # The caller's folder, readable by nobody, with the fake as a platform plugin and under
    # platforms/ as QT_PLUGIN_PATH would have it.
    folder = os.path.join(stage, "caller")
    os.mkdir(folder, 0o755)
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
        granted = run([as_invoker, "65534", launcher, "--", counterdemo, "-platformpluginpath", folder, "-platform", "x"],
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


if __name__ == "__main__":
    main()
