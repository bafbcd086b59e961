#!/usr/bin/env python3
"""The card service's units as systemd reads them: `systemd-analyze verify` on the units
generated with the build tree's paths (system, user, and the service with its network drop-in),
and `systemd-analyze security --offline=true` on the service unit as shipped, alone and with
the drop-in.

Exit 77 (a skip for CTest) where systemd-analyze is missing; under CI=true that fails.
Arguments come from CMake as NAME=VALUE pairs (see tests/packaging/CMakeLists.txt)."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

CFG = dict(arg.split("=", 1) for arg in sys.argv[1:] if "=" in arg)
sys.argv[1:] = [arg for arg in sys.argv[1:] if "=" not in arg]
ANALYZE = shutil.which("systemd-analyze")
# The service may reach the network only through the drop-in; alone it must stay within what a
# daemon confined to its socket and its ports scores.
EXPOSURE_ALONE = 2.0
EXPOSURE_WITH_NETWORK = 3.0


def skip(why):
    if os.environ.get("CI") == "true":
        print(f"FAIL (CI=true, where this test must run): {why}")
        sys.exit(1)
    print(f"SKIP: {why}")
    sys.exit(77)


def with_network(units, folder):
    """A copy of the service unit and its socket in folder, the example drop-in enabled."""
    for unit in ("kx-enc8d@.service", "kx-enc8d@.socket"):
        shutil.copy(os.path.join(units, unit), folder)
    os.mkdir(os.path.join(folder, "kx-enc8d@.service.d"))
    shutil.copy(os.path.join(units, "examples", "network.conf"), os.path.join(folder, "kx-enc8d@.service.d"))
    return os.path.join(folder, "kx-enc8d@.service")


class ServiceUnits(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kx-units-")
        # The user manager's specifiers (%t) need a runtime folder.
        cls.runtime = os.path.join(cls.tmp, "runtime")
        os.mkdir(cls.runtime, 0o700)
        cls.networked = os.path.join(cls.tmp, "networked")
        os.mkdir(cls.networked)
        with_network(CFG["units"], cls.networked)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def analyze(self, *args):
        env = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, SYSTEMD_LOG_COLOR="0")
        return subprocess.run([ANALYZE, *args], capture_output=True, text=True, env=env, timeout=60)

    def test_verify(self):
        units = CFG["units"]
        cases = {
            "system socket, service and logger": ["--system"] + [os.path.join(units, u) for u in (
                "kx-enc8d@.socket", "kx-enc8d@.service", "kx-enc8-log@.service")],
            "user socket and service": ["--user"] + [os.path.join(units, "user", u) for u in (
                "kx-enc8d@.socket", "kx-enc8d@.service")],
            "service with the network drop-in": ["--system", os.path.join(self.networked, "kx-enc8d@.service")],
        }
        for name, args in cases.items():
            with self.subTest(name):
                result = self.analyze("verify", "--man=no", *args)
                # A misspelt or unknown setting is only a warning: any word from verify is a fault.
                self.assertEqual((result.returncode, result.stdout + result.stderr), (0, ""))

    def test_exposure(self):
        cases = {
            "as shipped": (os.path.join(CFG["installed"], "kx-enc8d@.service"), EXPOSURE_ALONE),
            "with the network drop-in": (os.path.join(self.networked, "kx-enc8d@.service"), EXPOSURE_WITH_NETWORK),
        }
        for name, (unit, bound) in cases.items():
            with self.subTest(name):
                result = self.analyze("security", "--offline=true", "--no-pager", unit)
                found = re.search(r"Overall exposure level for \S+: (\d+\.\d+)", result.stdout)
                self.assertIsNotNone(found, result.stdout + result.stderr)
                print(f"{name}: exposure {found.group(1)}")
                self.assertLessEqual(float(found.group(1)), bound, result.stdout)
                # The score is reached without taking away the one right the sampler needs:
                # ioperm on the card's ports.
                for granted in ("CapabilityBoundingSet=~CAP_SYS_RAWIO", "AmbientCapabilities="):
                    self.assertIn(f"✗ {granted} ", result.stdout, f"{granted}: CAP_SYS_RAWIO is taken away")


if __name__ == "__main__":
    if not ANALYZE:
        skip("systemd-analyze is not installed")
    unittest.main(verbosity=2)
