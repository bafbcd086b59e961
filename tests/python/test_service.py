# kxenc8.Service against kx-enc8d started here on the simulated card that this test's processes
# share (in a runtime folder of the test's own), beside kxenc8.Card on the same card: the same
# calls give the same answers and types. Each side runs in a process of its own, on the simulated
# port library itself.
import json
import os
import signal
import socket
import subprocess
import sys
import time

import pytest

SCRIPT = """
import json, sys, kxenc8
card = kxenc8.Service(sys.argv[1]) if len(sys.argv) > 1 else kxenc8.Card()
out = {}
card.init()
card.preset(1, 0xF9F)
card.reset(0, 1)
card.set_multiplier(2, 2)
card.set_index(3, "home", resolution=1000, multiplier=4)
out["read"] = card.read([0, 1])
out["flags"] = [repr(card.flags(ch)) for ch in (0, 3)]
out["probe"] = repr(card.probe())
samples = list(card.stream(interval=0.01, channels=[5, 0], count=3))
out["sample"] = [type(s).__name__ for s in samples]
out["channels"] = [s.channels for s in samples]
# Seconds since the stream began, in order: their exact values follow the machine's load.
out["times"] = [isinstance(s.time, float) and 0 <= s.time < 5 for s in samples] + [
    samples[0].time <= samples[1].time <= samples[2].time]
out["speeds_are_floats"] = all(isinstance(v, float) for s in samples for v in s.speeds)
for call in (lambda: card.reset(8), lambda: card.set_multiplier(0, 3), lambda: card.preset(0, 1 << 24)):
    try:
        call()
        out.setdefault("refused", []).append(None)
    except (ValueError, TypeError) as e:
        out.setdefault("refused", []).append(f"{type(e).__name__}: {e}")
print(json.dumps(out))
"""


@pytest.fixture
def service(tmp_path):
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    env = {k: v for k, v in os.environ.items() if k not in ("KX_ENC8_SIMULATION", "LD_PRELOAD", "KX_ENC8_SERVICE")}
    env["XDG_RUNTIME_DIR"] = str(runtime)
    path = str(tmp_path / "s")
    log = open(tmp_path / "service.log", "w")
    process = subprocess.Popen([os.environ["KX_ENC8D"], "--config", "/dev/null", "--socket", path], env=env,
                               stderr=log)
    deadline = time.monotonic() + 5
    while True:
        try:
            with socket.socket(socket.AF_UNIX) as s:
                s.settimeout(1)
                s.connect(path)
                s.sendall(b'{"cmd":"read"}\n')
                if b'"sample"' in s.recv(4096):
                    break
        except OSError:
            pass
        assert time.monotonic() < deadline and process.poll() is None, (tmp_path / "service.log").read_text()
        time.sleep(0.01)
    yield path, env
    process.kill()
    process.wait()
    log.close()


def run(args, env):
    return subprocess.run([sys.executable, "-c", SCRIPT, *args], env=env, capture_output=True, text=True, timeout=60)


def test_the_service_answers_as_the_card_with_the_same_types(service):
    path, env = service
    # Shafts at rest: what both sides see cannot change between their calls.
    still = subprocess.run([sys.executable, "-c", "import kxenc8\nsim = kxenc8.simulation()\n"
                            "for ch in range(8): sim.set_motion(ch, rpm=0)"], env=env, capture_output=True, text=True)
    assert still.returncode == 0, still.stderr
    direct = run([], env)
    assert direct.returncode == 0, direct.stderr
    served = run([path], env)
    assert served.returncode == 0, served.stderr
    assert json.loads(served.stdout) == json.loads(direct.stdout)


def test_a_service_that_cannot_be_reached_or_refuses_raises_service_error(service, tmp_path):
    path, env = service
    script = """
import sys, kxenc8
try:
    kxenc8.Service(sys.argv[1] + "-none")
except kxenc8.ServiceError as e:
    assert isinstance(e, OSError)
    print("unreachable:", e)
s = kxenc8.Service(sys.argv[1])
try:
    s.stream(interval=0.0015)
except ValueError as e:
    print("interval:", e)
"""
    result = subprocess.run([sys.executable, "-c", script, path], env=env, capture_output=True, text=True,
                            timeout=60)
    assert result.returncode == 0, result.stderr
    assert "unreachable: cannot reach the card service at " + path + "-none" in result.stdout
    assert "interval: The card service samples 1000.0 times a second" in result.stdout


def test_an_interrupt_ends_a_stream_waiting_on_the_service(service):
    path, env = service
    script = """
import sys, kxenc8
try:
    for sample in kxenc8.Service(sys.argv[1]).stream(interval=10):
        pass
except KeyboardInterrupt:
    print("interrupted")
"""
    reader = subprocess.Popen([sys.executable, "-c", script, path], env=env, stdout=subprocess.PIPE, text=True)
    time.sleep(0.3)  # into the wait for the first sample (any moment in it will do)
    reader.send_signal(signal.SIGINT)
    out, _ = reader.communicate(timeout=10)
    assert out.strip() == "interrupted"


def test_the_service_refuses_set_index_s_words_and_a_stream_s_count_as_the_card_does(service):
    path, env = service
    script = """
import sys, kxenc8
card = kxenc8.Service(sys.argv[1]) if len(sys.argv) > 1 else kxenc8.Card()
for call in (lambda: card.set_index(3, "reset"), lambda: card.set_index(3, "home", polarity="low"),
             lambda: card.stream(count=0)):
    try:
        call()
        print(None)
    except ValueError as e:
        print(e)
"""
    answers = [subprocess.run([sys.executable, "-c", script, *args], env=env, capture_output=True, text=True,
                              timeout=60) for args in ([], [path])]
    for answer in answers:
        assert answer.returncode == 0, answer.stderr
    assert answers[1].stdout == answers[0].stdout
    assert "must be 'off', 'load' or 'home', not 'reset'" in answers[1].stdout
    assert "must be 'negative' or 'positive', not 'low'" in answers[1].stdout
    assert "The count 0 is out of range: it must be at least 1 (or None)." in answers[1].stdout
