#!/usr/bin/env python3
"""Installs the build into a temporary DESTDIR and checks the tree as a user and a packager see
it: programs, port libraries, header, desktop entries, icons, metainfo, and both programs
started from there with nothing but a display.

Arguments come from CMake as NAME=VALUE pairs (see tests/packaging/CMakeLists.txt)."""

import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import xclose  # noqa: E402

CFG = dict(arg.split("=", 1) for arg in sys.argv[1:] if "=" in arg)
sys.argv[1:] = [arg for arg in sys.argv[1:] if "=" not in arg]
sys.path.insert(0, os.path.join(CFG["source"], "tools"))
from xvfb import start_xvfb  # noqa: E402

PROGRAMS = ["kx-enc8-settings", "kx-enc8-counterdemo"]
APPS = {"com.tavix.kx_enc8.settings": "kx-enc8-settings",
        "com.tavix.kx_enc8.counterdemo": "kx-enc8-counterdemo"}
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


def run(*cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, **kw)


def elf_dynamic(path):
    """RUNPATH/RPATH entries and SONAME of an ELF file, from readelf."""
    out = run("readelf", "-d", "-W", path).stdout
    paths = []
    for kind, value in re.findall(r"\((RUNPATH|RPATH)\)\s+Library (?:runpath|rpath): \[(.*)\]", out):
        paths += [(kind, p) for p in value.split(":")]
    soname = re.search(r"\(SONAME\)\s+Library soname: \[(.*)\]", out)
    return paths, soname.group(1) if soname else None


def read_text(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG"
    return struct.unpack(">II", head[16:24])


class InstalledTree(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kx-install-")
        env = dict(os.environ, DESTDIR=cls.tmp)
        result = run(CFG["cmake"], "--install", CFG["build"], env=env)
        if result.returncode != 0:
            raise AssertionError("cmake --install failed:\n" + result.stdout + result.stderr)
        cls.root = cls.tmp + CFG["prefix"]
        cls.bin = os.path.join(cls.root, CFG["bindir"])
        cls.private = os.path.join(cls.root, CFG["privatelibdir"])
        cls.share = os.path.join(cls.root, CFG["datadir"])
        cls.files = []
        for dirpath, _, names in os.walk(cls.tmp):
            cls.files += [os.path.join(dirpath, n) for n in names]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def installed(self, pattern):
        return sorted(f for f in self.files if re.search(pattern, os.path.relpath(f, self.root)))

    def test_everything_lies_under_the_prefix(self):
        # The launcher's configuration lies in the system configuration folder, which for the
        # prefix /usr is /etc.
        etc = self.tmp + CFG["sysconfdir"] + os.sep
        outside = [f for f in self.files if not f.startswith(self.root + os.sep) and not f.startswith(etc)]
        self.assertEqual(outside, [])

    def test_nothing_only_the_debian_packages_need(self):
        # lintian's overrides speak of the .deb files; an install of one's own has no use for them.
        self.assertEqual(self.installed(r"(^|/)lintian(/|$)"), [])

    def test_launcher_configuration_lists_the_factory_base(self):
        if CFG.get("hardware") != "1":
            self.skipTest("no launcher on this platform")
        conf = self.tmp + CFG["sysconfdir"] + "/kx-enc8/ports.conf"
        self.assertEqual(os.stat(conf).st_mode & 0o7777, 0o644)
        settings = [line.split("#")[0].split() for line in read_text(conf).splitlines()]
        self.assertEqual([words for words in settings if words], [["base", "300"]])
        # The installed launcher reads that file where it is installed, never the build tree's.
        with open(os.path.join(self.bin, "kx-enc8-ports"), "rb") as f:
            self.assertIn((CFG["sysconfdir"] + "/kx-enc8/ports.conf").encode() + b"\0", f.read())

    def test_programs_find_the_simulated_library_relative_to_themselves(self):
        wanted = "$ORIGIN/../" + CFG["privatelibdir"] + "/simulated"
        for name in PROGRAMS:
            with self.subTest(program=name):
                path = os.path.join(self.bin, name)
                self.assertTrue(os.access(path, os.X_OK), f"{path} missing or not executable")
                paths, _ = elf_dynamic(path)
                self.assertIn(("RUNPATH", wanted), paths)

    def test_no_binary_names_a_build_or_absolute_library_path(self):
        build_dirs = [CFG["build"], CFG["source"]]
        elves = [f for f in self.files if not os.path.islink(f) and is_elf(f)]
        self.assertTrue(elves)
        for path in elves:
            with self.subTest(file=os.path.relpath(path, self.root)):
                paths, _ = elf_dynamic(path)
                self.assertEqual([p for p in paths if not p[1].startswith("$ORIGIN")], [])
                if CFG.get("sanitized") == "1":
                    # AddressSanitizer names the source file of every global it guards, in the
                    # program's own data and beyond the reach of -ffile-prefix-map; such a build
                    # is for the test suite and never installed for use.
                    continue
                # What the program loads and uses, without the debugging sections (which name
                # the sources on purpose and are stripped for the package).
                stripped = os.path.join(self.tmp, "stripped")
                subprocess.run(["objcopy", "--strip-debug", path, stripped], check=True)
                with open(stripped, "rb") as f:
                    data = f.read()
                for d in build_dirs:
                    self.assertFalse(d.encode() in data, f"names {d}")

    def test_port_libraries_each_in_a_private_folder_with_their_soname(self):
        kinds = ["simulated"] + (["hardware"] if CFG.get("hardware") == "1" else [])
        for kind in kinds:
            with self.subTest(library=kind):
                link = os.path.join(self.private, kind, "libtavix32.so.1")
                self.assertTrue(os.path.islink(link), f"{link} is not the soname link")
                real = os.path.realpath(link)
                self.assertTrue(os.path.isfile(real))
                self.assertEqual(elf_dynamic(real)[1], "libtavix32.so.1")
                self.assertEqual(os.stat(real).st_mode & 0o111, 0, "a library is not executable")
                symbols = run("nm", "-D", "--defined-only", real).stdout
                for name in ("InPortB", "OutPortB"):
                    self.assertRegex(symbols, rf"\bT {name}\b")
        self.assertEqual(self.installed(r"libtavix32\.so"),
                         sorted(self.installed(r"/kx-enc8/(simulated|hardware)/libtavix32\.so")),
                         "the port library is only in its private folders")

    def test_header_and_no_test_doubles(self):
        for header in ("tavix32.h", "PortWindow.h", "KxEnc8Card.h", "CounterChips.h"):
            self.assertTrue(os.path.isfile(os.path.join(self.root, CFG["includedir"], header)), header)
        # The counter chip library is the one archive installed: users link it into their programs.
        # (A folder named *-stubs/ holds a Python module's type stubs, no test double.)
        self.assertEqual(self.installed(r"(?i)(rezere|stub(?!s/)|recording|refuser|probe|(?<!/libkx-enc8-counterchips)\.a$)"), [])

    def test_readme_example_builds_against_the_installed_headers_and_runs(self):
        if CFG.get("sanitized") == "1":
            self.skipTest("the sanitized archive needs the sanitizers' run-time libraries to link")
        readme = read_text(os.path.join(CFG["source"], "README.md"))
        example = re.search(r"```cpp\n(#include <cstdio>\n#include <kx-enc8/CounterChips.h>.*?)```", readme, re.S)
        self.assertIsNotNone(example, "the README's counter chip example")
        source = os.path.join(self.tmp, "read8.cpp")
        with open(source, "w", encoding="utf-8") as f:
            f.write(example.group(1))
        # Built and started by the README's own lines, its folders set to this installed tree's:
        # the program finds the port library by its run path, with no LD_LIBRARY_PATH.
        lines = re.search(r"```sh\n(prefix=/usr .*?\n\./read8)\n```", readme, re.S)
        self.assertIsNotNone(lines, "the README's lines that build and start the example")
        script = lines.group(1).split("\n", 1)[1]
        folders = "prefix='%s' lib='%s'\n" % (self.root, os.path.join(self.root, CFG["libdir"]))
        ran = run("bash", "-e", "-c", folders + script, cwd=self.tmp,
                  env={"PATH": os.environ["PATH"], "KX_ENC8_SIMULATION": "private"})
        self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
        self.assertEqual([line.split(":")[0] for line in ran.stdout.splitlines()],
                         [f"channel {ch}" for ch in range(8)])

    def test_desktop_entries_validate_and_start_installed_programs(self):
        entries = self.installed(r"^" + re.escape(CFG["datadir"]) + r"/applications/.*\.desktop$")
        self.assertEqual(
            sorted(a for a in APPS if os.path.join(self.share, "applications", a + ".desktop") in entries),
            sorted(APPS))
        for entry in entries:
            with self.subTest(entry=os.path.basename(entry)):
                result = run("desktop-file-validate", entry)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                text = read_text(entry)
                icon = re.search(r"^Icon=(.*)$", text, re.M).group(1)
                self.assertTrue(os.path.isfile(os.path.join(
                    self.share, "icons/hicolor/scalable/apps", icon + ".svg")), f"no icon {icon}")
                for word in re.search(r"^Exec=(.*)$", text, re.M).group(1).split():
                    if word.startswith("kx-enc8"):
                        self.assertTrue(os.access(os.path.join(self.bin, word), os.X_OK),
                                        f"Exec names {word}, which is not installed")
        demo = read_text(os.path.join(self.share, "applications/com.tavix.kx_enc8.counterdemo.desktop"))
        self.assertIn("simulated card", demo)

    def test_icons_in_every_size(self):
        for app, icon in APPS.items():
            self.assertTrue(os.path.isfile(os.path.join(self.share, "icons/hicolor/scalable/apps", icon + ".svg")))
            for size in ICON_SIZES:
                with self.subTest(icon=icon, size=size):
                    png = os.path.join(self.share, f"icons/hicolor/{size}x{size}/apps", icon + ".png")
                    self.assertEqual(png_size(png), (size, size))

    def test_metainfo_validates_and_launches_an_installed_entry(self):
        files = self.installed(r"^" + re.escape(CFG["datadir"]) + r"/metainfo/.*\.xml$")
        self.assertEqual(len([f for f in files if os.path.basename(f).split(".metainfo")[0] in APPS]), len(APPS))
        for path in files:
            with self.subTest(metainfo=os.path.basename(path)):
                result = run("appstreamcli", "validate", "--no-net", path)
                self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
                self.assertNotRegex(result.stdout, r"(?m)^\s*E:", result.stdout)
                text = read_text(path)
                self.assertIn("<screenshot", text)
                for desktop in re.findall(r'<launchable type="desktop-id">(.*?)</launchable>', text):
                    self.assertTrue(os.path.isfile(os.path.join(self.share, "applications", desktop)))

    def test_programs_start_from_the_tree_and_close_cleanly(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                self.start_and_close(os.path.join(self.bin, name))

    def start_and_close(self, program):
        xvfb, display = start_xvfb()
        try:
            # Nothing but a display and a simulated card of the program's own (never the user's):
            # no library path, no Qt platform, no working directory of ours. The runtime folder is
            # the test's own: without one Qt makes /tmp/runtime-<user> and leaves it behind.
            proc = subprocess.Popen([program], env={"DISPLAY": display, "KX_ENC8_SIMULATION": "private",
                                                    "XDG_RUNTIME_DIR": os.environ["XDG_RUNTIME_DIR"]},
                                    cwd=self.tmp,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            try:
                x = xclose.Display(display)
                try:
                    titles = x.wait_for_windows(proc)
                    if proc.poll() is not None:
                        self.fail("the program ended by itself: " + proc.stderr.read())
                    self.assertTrue(titles, "no window appeared")
                    time.sleep(1.5)  # a moment of running: Settings' help window, the demo's idle loop
                    if proc.poll() is not None:
                        self.fail("the program ended by itself: " + proc.stderr.read())
                    maps = read_text(f"/proc/{proc.pid}/maps")
                    if "counterdemo" in program:
                        self.assertIn(os.path.realpath(os.path.join(self.private, "simulated", "libtavix32.so.1")), maps)
                    closed = x.close_all()
                finally:
                    x.close()
                _, err = proc.communicate(timeout=30)
                self.assertEqual(proc.returncode, 0, f"closed {closed}; stderr: {err}")
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()
        finally:
            xvfb.send_signal(signal.SIGTERM)
            xvfb.wait()


if __name__ == "__main__":
    unittest.main(verbosity=2)
