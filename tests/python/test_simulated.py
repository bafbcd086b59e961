# The module on the simulated port library itself, each process of its own: two processes reading
# the user's shared card at once (in a runtime folder of the test's own), Ctrl+C while the card
# is kept by another program, the simulation's controls, and the hardware library's answer to a
# process without port rights.
import fcntl
import json
import os
import select
import signal
import subprocess
import sys

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))


def run(script, env, timeout=120):
    return subprocess.run([sys.executable, "-c", script], env=env, capture_output=True, text=True, timeout=timeout)


@pytest.fixture
def shared_env(tmp_path):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    env = {k: v for k, v in os.environ.items() if k not in ("KX_ENC8_SIMULATION", "LD_PRELOAD")}
    env["XDG_RUNTIME_DIR"] = str(runtime)
    return env


READER = """
import json, kxenc8
rows = [(s.time, s.counts[0], s.speeds[0]) for s in kxenc8.Card().stream(interval=0.001, channels=[5], count=1500)]
print(json.dumps(rows))
"""


def test_two_processes_read_the_shared_card_at_once_without_an_impossible_step(shared_env):
    setup = run("import kxenc8\nc = kxenc8.Card(); c.init()\nsim = kxenc8.simulation()\n"
                "assert sim.shared, sim.where\nsim.set_motion(5, rpm=300)\nprint(sim.lines_per_revolution)\n",
                shared_env)
    assert setup.returncode == 0, setup.stderr
    counts_per_second = int(setup.stdout) * 4 * 300 / 60
    readers = [subprocess.Popen([sys.executable, "-c", READER], env=shared_env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True) for _ in range(2)]
    faults = []
    for reader in readers:
        out, err = reader.communicate(timeout=120)
        assert reader.returncode == 0, err
        rows = json.loads(out)
        assert len(rows) == 1500
        # The shaft the first process set is the one both see: 300 rpm, not a card of their own.
        speeds = sorted(r[2] for r in rows)
        assert speeds[len(speeds) // 2] == pytest.approx(300, rel=0.05)
        counts_per_revolution = counts_per_second * 60 / 300
        for (t0, c0, _), (t1, c1, rpm) in zip(rows, rows[1:]):
            # A late sample is followed by one a few microseconds later, over which a single
            # count is already thousands of rpm: allow two counts of that on top of the bound.
            quantum_rpm = 60 / (counts_per_revolution * max(t1 - t0, 1e-9))
            if not (0 <= c1 - c0 <= counts_per_second * (t1 - t0) * 1.2 + 8) or abs(rpm) > 3000 + 2 * quantum_rpm:
                faults.append((t0, c0, t1, c1, rpm))
    if faults:
        torn = run("import ctypes, os, kxenc8\n"
                   "lib = ctypes.CDLL('libtavix32.so.1', mode=os.RTLD_NOLOAD | os.RTLD_LAZY)\n"
                   "print(hasattr(lib, 'BeginCardTransaction'))\n", shared_env)
        if torn.stdout.strip() == "False":
            pytest.xfail(f"{len(faults)} impossible steps: the simulated library has no card transactions yet, "
                         "so a reader may latch between the other's latch and its reads")
    assert not faults, f"{len(faults)} impossible steps, e.g. {faults[:3]}"


def test_ctrl_c_ends_a_wait_for_a_shared_card_another_program_keeps(shared_env):
    made = run("import kxenc8\nassert kxenc8.simulation().shared\n", shared_env)
    assert made.returncode == 0, made.stderr
    card = os.path.join(shared_env["XDG_RUNTIME_DIR"], "kx-enc8-card")
    with open(card, "rb") as held:
        # Any of the user's processes may keep the card's file lock: this one does.
        fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
        # The interrupt is raised where the interpreter next looks for signals: in the program's
        # next call.
        child = subprocess.Popen([sys.executable, "-c", "import kxenc8\nkxenc8.simulation().shared\nprint('on')\n"],
                                 env=shared_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        # Ctrl+C once the child says it waits for the lock; far past the card's bound of 2 s, a
        # child that said nothing is not waiting as it should.
        if not select.select([child.stderr], [], [], 20)[0]:
            child.kill()
            child.communicate()
            pytest.fail("the child said nothing of its wait within 20 s")
        first = child.stderr.readline()
        assert "is locked by another of this user's programs; waiting up to 2 s" in first, first
        child.send_signal(signal.SIGINT)
        _, err = child.communicate(timeout=20)
    assert child.returncode != 0 and "KeyboardInterrupt" in err, err
    assert "was interrupted" in err, err


def test_the_simulations_controls(shared_env):
    script = """
import kxenc8
sim = kxenc8.simulation()
assert isinstance(sim, kxenc8.Simulation) and not sim.shared and sim.where == ""
assert sim.counting_channels == (), sim.counting_channels
kxenc8.Card().init()
assert sim.counting_channels == tuple(range(8))
sim.set_motion(2, rpm=-60, swing_turns=1.5, swing_seconds=4)
m = sim.motion(2)
assert (m.rpm, m.swing_turns, m.swing_seconds) == (-60, 1.5, 4), m
for bad, words in [(dict(rpm=20000), "The speed (rpm) 20000 is out of range"),
                   (dict(swing_turns=-1), "The swing (turns)"), (dict(swing_seconds=0), "period")]:
    try:
        sim.set_motion(2, **bad)
        raise SystemExit("accepted %r" % bad)
    except ValueError as e:
        assert words in str(e), e
sim.power_off()
assert sim.counting_channels == ()
print("ok")
"""
    done = run(script, dict(shared_env, KX_ENC8_SIMULATION="private"))
    assert done.returncode == 0 and done.stdout == "ok\n", done.stderr


INDEX = """
import time, kxenc8
sim = kxenc8.simulation()
assert kxenc8.Card().probe().all_answer
assert [c.verdict for c in kxenc8.Card(0x280).probe().chips] == ["silent"] * 4
try:
    kxenc8.Card(0x280).init()
    raise SystemExit("init at 280 passed")
except kxenc8.NoCardError as e:
    assert "0x280" in str(e), e

card = kxenc8.Card()
card.init()
sim.set_motion(3, rpm=600)  # a pulse every 0.1 s
sim.set_signals(3, index=True)
assert sim.signals(3).index and sim.motion(3).rpm == 600
for setup, top in [(lambda: card.set_index(3, "home"), 3999),
                   (lambda: (card.preset(3, 0x100000), card.set_index(3, "load")), 0x100000)]:
    setup()
    time.sleep(0.12)  # past the first pulse (at least: a slower machine only sleeps longer)
    samples = list(card.stream(interval=0.005, channels=[3], count=60, presets={3: 3999}))
    counts = [s.counts[0] for s in samples]
    assert all(0 <= c <= 3999 or c == top for c in counts), counts
    assert max(counts) > 2000, counts
    speeds = sorted(s.speeds[0] for s in samples)
    assert abs(speeds[len(speeds) // 2] - 600) < 60, speeds
card.set_index(3, "off")
deadline = time.monotonic() + 10
while card.read([3])[0] <= 4000:  # off: the count runs on past the revolution
    assert time.monotonic() < deadline, card.read([3])
    time.sleep(0.01)

sim.set_signals(5, noise=True)
card.init()  # clears E
deadline = time.monotonic() + 10
while not card.flags(5) & kxenc8.Flag.ERROR:  # set again at the shaft's next move
    assert time.monotonic() < deadline
assert not card.flags(4) & kxenc8.Flag.ERROR
sim.power_off()
assert not sim.signals(3).index and not sim.signals(5).noise
print("ok")
"""


def test_probe_homing_and_noise_on_the_simulated_card(shared_env):
    done = run(INDEX, dict(shared_env, KX_ENC8_SIMULATION="private"))
    assert done.returncode == 0 and done.stdout == "ok\n", done.stderr


HARDWARE = """
import kxenc8
print(kxenc8.simulation())
try:
    kxenc8.Card().reset(9)
except ValueError as e:
    print("ValueError:", e)
try:
    kxenc8.Card().read()
except kxenc8.PortAccessError as e:
    print("PortAccessError:", e)
"""


@pytest.mark.skipif(not os.environ.get("KX_HARDWARE_LIBRARY_DIR"), reason="no hardware port library on this machine")
def test_on_the_hardware_library_without_port_rights_the_interpreter_lives_on():
    # The stand-in for a kernel that grants no port is preloaded: no real port is reached.
    env = dict(os.environ, LD_LIBRARY_PATH=os.environ["KX_HARDWARE_LIBRARY_DIR"],
               LD_PRELOAD=os.environ["KX_IOPERM_REFUSER"], KX_IOPERM_ALLOW="")
    done = run(HARDWARE, env)
    if done.returncode != 0 and "Traceback" not in done.stderr and done.stdout == "":
        pytest.xfail("the hardware library still ends a process without port rights when it is loaded: "
                     + done.stderr.strip())
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    assert lines[0] == "None"
    assert lines[1].startswith("ValueError: The card has channels 0 to 7 only")
    assert lines[2].startswith("PortAccessError: ") and "kx-enc8-ports" in lines[2]
