#!/usr/bin/env python3
"""The card service's units as systemd reads them: `systemd-analyze verify` on the units
generated with the build tree's paths (system, user, and the service with its network drop-in),
and `systemd-analyze security --offline=true` on the service unit as shipped, alone and with
the drop-in. And what the units hand the service: the example configuration, whose keys are the
service's settings and whose values it takes, and the card logger's command and request, run
against a service this test starts on the simulated card with a socket in a folder of its own.

Exit 77 (a skip for CTest) where systemd-analyze is missing; under CI=true that fails.
Arguments come from CMake as NAME=VALUE pairs (see tests/packaging/CMakeLists.txt)."""

import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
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


def unit_settings(path):
    """The unit file's KEY=VALUE lines, as lists of values by key."""
    settings = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if "=" in line and not line.startswith(("#", "[")):
                key, value = line.rstrip("\n").split("=", 1)
                settings.setdefault(key, []).append(value)
    return settings


def wait_for(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.02)
    return True


class WhatTheUnitsHandTheService(unittest.TestCase):
    RATE = 5000  # the logger's one row a second is one sample in 5000 here

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kx-units-service-")
        cls.socket = os.path.join(cls.tmp, "card-300.sock")
        # The example with every setting of the card itself switched on (the exports would reach
        # for the network, which their own tests do on loopback; the socket's group is only an
        # example, one this machine need not have).
        cls.config = os.path.join(cls.tmp, "kx-enc8d.conf")
        with open(CFG["config"], encoding="utf-8") as f, open(cls.config, "w", encoding="utf-8") as out:
            for line in f:
                if re.match(r"#[a-z-]+ = ", line) and not line.startswith(("#modbus", "#mqtt", "#socket-group")):
                    line = line[1:]
                out.write(line)
        cls.stderr = open(os.path.join(cls.tmp, "stderr"), "w+", encoding="utf-8")
        cls.service = subprocess.Popen(
            [CFG["program"], "--config", cls.config, "--socket", cls.socket, "--rate", str(cls.RATE)],
            stdout=subprocess.DEVNULL, stderr=cls.stderr)

    @classmethod
    def tearDownClass(cls):
        if cls.service.poll() is None:
            cls.service.kill()
            cls.service.wait()
        cls.stderr.close()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def service_errors(self):
        self.stderr.seek(0)
        return self.stderr.read()

    def connect(self):
        self.assertTrue(wait_for(lambda: os.path.exists(self.socket) or self.service.poll() is not None),
                        "the service made no socket")
        self.assertIsNone(self.service.poll(), "the service ended: " + self.service_errors())
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.settimeout(10)
        client.connect(self.socket)
        return client

    def test_example_keys_are_the_services_settings(self):
        with open(CFG["config"], encoding="utf-8") as f:
            example = {m.group(1) for m in re.finditer(r"^#([a-z-]+) = ", f.read(), re.M)}
        usage = subprocess.run([CFG["program"], "--help"], capture_output=True, text=True, timeout=10).stdout
        options = set(re.findall(r"^  --([a-z-]+)", usage, re.M)) - {"config", "help", "version"}
        self.assertEqual(example, options, "keys of the example that are no setting, and settings it leaves out")

    def test_service_takes_the_examples_values(self):
        with self.connect() as client:
            client.sendall(b'{"cmd":"status"}\n')
            answer = json.loads(client.makefile().readline())
        self.assertEqual(answer.get("class"), "status", answer)

    def test_logger_command_logs_samples(self):
        unit = unit_settings(os.path.join(CFG["units"], "kx-enc8-log@.service"))
        command = [self.socket_address(word) for word in shlex.split(unit["ExecStart"][0])]
        self.assertTrue(unit["StandardOutput"][0].startswith("append:"), "the log must grow, not start again")
        self.connect().close()
        log = os.path.join(self.tmp, "card-300.jsonl")

        def read(path):
            with open(path, encoding="utf-8") as f:
                return f.read()

        def samples():
            return [json.loads(line) for line in read(log).splitlines(True)
                    if line.endswith("\n") and '"seq"' in line]

        with open(log, "a", encoding="utf-8") as stdout, \
                open(os.path.join(self.tmp, "logger-stderr"), "w", encoding="utf-8") as stderr:
            logger = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=stdout, stderr=stderr)
            try:
                # One row a second: two mean it keeps watching, as the logger must, for as long
                # as it runs.
                got = wait_for(lambda: len(samples()) >= 2 or logger.poll() is not None)
                self.assertIsNone(logger.poll(), "the logger ended: " + read(stderr.name))
                self.assertTrue(got, "the logger's log: " + read(log))
            finally:
                logger.terminate()
                logger.wait()
        # One sample in a second's; a sample the sampler took late is a gap of another second's.
        seqs = [s["seq"] for s in samples()]
        steps = [b - a for a, b in zip(seqs, seqs[1:])]
        self.assertTrue(steps and all(step > 0 and step % self.RATE == 0 for step in steps), seqs)
        self.assertTrue(all(len(s["channels"]) == 8 and "time" in s for s in samples()))

    def test_socket_unit_hand_over_and_readiness(self):
        # As the socket unit starts it: the listener handed over in descriptor 3 on the first
        # connection (systemd-socket-activate speaks the same protocol), readiness told on
        # NOTIFY_SOCKET (Type=notify), and no socket of its own made.
        activate = shutil.which("systemd-socket-activate")
        if not activate:
            self.skipTest("systemd-socket-activate is not installed")
        handed = os.path.join(self.tmp, "handed.sock")
        own = os.path.join(self.tmp, "own.sock")
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        name = f"kx-enc8-notify-{os.getpid()}-{time.monotonic_ns()}"
        notify.bind("\0" + name)
        notify.settimeout(10)
        service = subprocess.Popen(
            [activate, "--listen", handed, "--setenv", "NOTIFY_SOCKET=@" + name,
             "--setenv", "KX_ENC8_SIMULATION=private",
             CFG["program"], "--base", "300", "--socket", own],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            self.assertTrue(wait_for(lambda: os.path.exists(handed)), "systemd-socket-activate made no socket")
            with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
                client.settimeout(10)
                client.connect(handed)
                client.sendall(b'{"cmd":"status"}\n')
                answer = json.loads(client.makefile().readline())
            self.assertEqual(answer.get("class"), "status", answer)
            self.assertIn("READY=1", notify.recv(4096).decode().split("\n"))
            self.assertFalse(os.path.exists(own), "the service made a socket of its own beside the handed one")
            service.send_signal(signal.SIGTERM)
            self.assertEqual(service.wait(timeout=10), 0, service.stderr.read())
        finally:
            if service.poll() is None:
                service.kill()
                service.wait()
            notify.close()

    def socket_address(self, word):
        return "--service=" + self.socket if word.startswith("--service=") else word


if __name__ == "__main__":
    if not ANALYZE:
        skip("systemd-analyze is not installed")
    unittest.main(verbosity=2)
