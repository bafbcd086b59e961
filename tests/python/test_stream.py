# Card.stream on the recording port double: each sample one transaction, its speeds from the count
# step (24-bit circle or modulo N+1) over the time between two samples' latches, its rhythm; the
# GIL let go and Ctrl+C heard while it waits.
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

import kxenc8
from conftest import BEGIN, END, inp, out, presence


def scripted(port, data_port, counts):
    for count in counts:
        port.script_count(data_port, count)


def test_each_sample_is_one_transaction_and_its_speed_is_the_step_over_the_time(port):
    counts = [0, 100, 300, 200, 200]  # the starting reading, then four samples
    scripted(port, 0x30A, counts)
    samples = list(kxenc8.Card().stream(interval=0.02, channels=[5], count=4, resolution=250, multiplier=1))
    assert [s.counts for s in samples] == [(100,), (300,), (200,), (200,)]
    assert all(s.channels == (5,) for s in samples)
    # The first reading looks for the card; the later ones only read.
    reading = [BEGIN] + presence(0x300) + [out(0x309, 0x91)] + [inp(0x30A, b) for b in (0, 0, 0)] + [END]
    assert port.transactions()[:len(reading)] == reading
    assert port.transactions().count(BEGIN) == 5
    times = [0.0] + [s.time for s in samples]
    for i, sample in enumerate(samples):
        # The rhythm keeps to its schedule: sample k is due k intervals after the first reading.
        assert sample.time >= (i + 1) * 0.02 - 1e-6, "a sample came before it was due"
        dt = times[i + 1] - times[i]
        step = counts[i + 1] - counts[i]
        assert sample.speeds[0] == pytest.approx(step / 250 * 60 / dt, rel=1e-9)
    assert samples[3].speeds == (0.0,)


# name, how the card was programmed, stream options, the two counts, the step expected
STEPS = [
    ("across the 24-bit top is one count up", None, {}, (0x7FFFFF, -0x800000), 1),
    ("no preset known: 3990 to 10 is a step back", None, {}, (3990, 10), -3980),
    ("a preset this Card wrote: modulo N+1", lambda c: c.preset(5, 0xF9F), {}, (3990, 10), 20),
    ("a preset written elsewhere, given to the stream", None, {"presets": {5: 0xF9F}}, (3990, 10), 20),
    ("init forgets the preset", lambda c: (c.preset(5, 0xF9F), c.init()), {}, (3990, 10), -3980),
]


@pytest.mark.parametrize("name,program,options,counts,step", STEPS, ids=[row[0] for row in STEPS])
def test_the_step_follows_the_counters_modulus(port, name, program, options, counts, step):
    card = kxenc8.Card()
    if program:
        program(card)
    scripted(port, 0x30A, counts)
    sample = next(card.stream(interval=0.01, channels=[5], resolution=1, multiplier=1, **options))
    assert sample.speeds[0] == pytest.approx(step * 60 / sample.time, rel=1e-9)


def test_the_speed_takes_the_multiplier_this_card_programmed_unless_told(port):
    # (option given, what the Card programmed, counts a revolution with resolution 100)
    for multiplier, program, per_revolution in [(None, None, 400), (None, lambda c: c.init(multiplier=2), 200),
                                                (None, lambda c: c.set_multiplier(4, 1), 100),
                                                (4, lambda c: c.init(multiplier=1), 400)]:
        port.reset()
        card = kxenc8.Card()
        if program:
            program(card)
        scripted(port, 0x308, [0, 40])  # channel 4
        sample = next(card.stream(interval=0.01, channels=[4], resolution=100, multiplier=multiplier))
        assert sample.speeds[0] == pytest.approx(40 / per_revolution * 60 / sample.time, rel=1e-9)


def test_a_late_sample_comes_at_once_and_the_rhythm_carries_on_without_a_burst(port):
    stream = kxenc8.Card().stream(interval=0.1, channels=[0])
    first = next(stream)
    time.sleep(0.35)  # the loop was busy for three intervals and a half
    late, after = next(stream), next(stream)
    assert late.time - first.time >= 0.35
    assert after.time - late.time >= 0.09, "caught up in a burst"


def test_the_wait_lets_go_of_the_gil(port):
    stream = kxenc8.Card().stream(interval=1.0, channels=[0], count=1)
    reader = threading.Thread(target=lambda: list(stream))
    reader.start()
    ticks, last, gap = 0, time.monotonic(), 0.0
    while reader.is_alive():
        now = time.monotonic()
        gap, last, ticks = max(gap, now - last), now, ticks + 1
    reader.join()
    assert ticks > 1000 and gap < 0.5, f"this thread stood still for {gap:.3f} s while the stream waited"


def test_ctrl_c_interrupts_a_long_wait():
    env = dict(os.environ, KX_ENC8_SIMULATION="private")
    script = "import kxenc8, sys\nprint('waiting', flush=True)\nfor s in kxenc8.Card().stream(interval=3600): pass\n"
    child = subprocess.Popen([sys.executable, "-c", script], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True)
    assert child.stdout.readline() == "waiting\n"
    time.sleep(0.3)
    child.send_signal(signal.SIGINT)
    _, err = child.communicate(timeout=10)
    assert child.returncode != 0 and "KeyboardInterrupt" in err


def test_a_stream_is_an_iterator_of_samples(port):
    stream = kxenc8.Card().stream(interval=0.001, count=2)
    assert iter(stream) is stream
    samples = list(stream)
    assert len(samples) == 2 and samples[0].channels == tuple(range(8)) and len(samples[1].speeds) == 8
    assert "Sample(time=" in repr(samples[0])
    with pytest.raises(StopIteration):
        next(stream)
