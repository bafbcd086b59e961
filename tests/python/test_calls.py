# Each call of kxenc8.Card against the recording port double: the exact port sequence, inside one
# card transaction, as the counter chip tests check it; then the refusals, which touch no port.
import pytest

import kxenc8
from conftest import BEGIN, END, inp, out


def init_writes(base, commands):
    """InitCard's 65 writes: 15 per chip, the board byte, then each chip's mode command."""
    writes = []
    for chip in range(4):
        x, y, c = base + 4 * chip, base + 4 * chip + 2, base + 4 * chip + 1
        writes += [out(c, 0xC6), out(c, 0x85), out(x, 0x00), out(y, 0x00), out(c, 0x9E), out(c, 0x83),
                   out(c, 0xE1), out(c, 0xAE)] + [out(x, 0xFF)] * 3 + [out(y, 0xFF)] * 3 + [out(c, 0xC1)]
    writes.append(out(base + 0x14, 0x01))
    writes += [out(base + 4 * chip + 1, command) for chip, command in enumerate(commands)]
    return writes


def latch_reads(port, count):
    raw = (count & 0xFFFFFF).to_bytes(3, "little")
    return [inp(port, b) for b in raw]


# name, base, scripted counts {data port: count}, call, expected sequence (without the
# transaction around it), expected answer
CALLS = [
    ("init x4", 0x300, {}, lambda c: c.init(), init_writes(0x300, [0xBE] * 4), None),
    ("init x2 at 280", 0x280, {}, lambda c: c.init(multiplier=2), init_writes(0x280, [0xB6] * 4), None),
    ("init one multiplier per chip", 0x300, {}, lambda c: c.init([4, 1, 2, 4]),
     init_writes(0x300, [0xBE, 0xAE, 0xB6, 0xBE]), None),
    ("read all eight: one latch per chip, then three reads each", 0x300,
     {0x300 + 2 * ch: v for ch, v in enumerate([0, 1, -1, 0x7FFFFF, -0x800000, 0x123456, -65280, 42])},
     lambda c: c.read(),
     [out(0x301, 0x91), out(0x305, 0x91), out(0x309, 0x91), out(0x30D, 0x91)]
     + sum((latch_reads(0x300 + 2 * ch, v) for ch, v in
            enumerate([0, 1, -1, 0x7FFFFF, -0x800000, 0x123456, -65280, 42])), []),
     [0, 1, -1, 0x7FFFFF, -0x800000, 0x123456, -65280, 42]),
    ("read 5 and 0: their chips latched, answers in the order asked", 0x300, {0x30A: 500, 0x300: -3},
     lambda c: c.read(channels=[5, 0]),
     [out(0x301, 0x91), out(0x309, 0x91)] + latch_reads(0x300, -3) + latch_reads(0x30A, 500), [500, -3]),
    ("read at 3E0", 0x3E0, {0x3EE: 7}, lambda c: c.read([7]), [out(0x3ED, 0x91)] + latch_reads(0x3EE, 7), [7]),
    ("reset one axis", 0x300, {}, lambda c: c.reset(5), [out(0x30B, 0x02)], None),
    ("reset two channels", 0x300, {}, lambda c: c.reset(0, 5), [out(0x301, 0x02), out(0x30B, 0x02)], None),
    ("preset: pointer reset, three bytes low first", 0x300, {}, lambda c: c.preset(3, 0xF9F),
     [out(0x307, 0x81), out(0x306, 0x9F), out(0x306, 0x0F), out(0x306, 0x00)], None),
    ("set_multiplier x2 on channel 2's chip", 0x300, {}, lambda c: c.set_multiplier(2, 2), [out(0x305, 0xB6)], None),
    ("set_multiplier x1 on channel 7", 0x300, {}, lambda c: c.set_multiplier(7, 1), [out(0x30F, 0xAE)], None),
]


@pytest.mark.parametrize("name,base,counts,call,sequence,answer", CALLS, ids=[row[0] for row in CALLS])
def test_each_call_sends_its_sequence_in_one_transaction(port, name, base, counts, call, sequence, answer):
    for data_port, count in counts.items():
        port.script_count(data_port, count)
    assert call(kxenc8.Card(base=base)) == answer
    assert port.transactions() == [BEGIN] + sequence + [END]


def test_flags_reads_the_control_port_once_and_names_the_bits(port):
    port.script(0x307, [0x28])
    flags = kxenc8.Card().flags(3)
    assert port.transactions() == [BEGIN, inp(0x307, 0x28), END]
    assert flags == kxenc8.Flag.SIGN | kxenc8.Flag.COUNTING_UP
    assert isinstance(flags, kxenc8.Flag) and not flags & kxenc8.Flag.ERROR


# call, exception, words the message must hold
REFUSED = [
    (lambda: kxenc8.Card().reset(9), ValueError, "channels 0 to 7 only, not 9"),
    (lambda: kxenc8.Card().reset(0, -1), ValueError, "channels 0 to 7 only, not -1"),
    (lambda: kxenc8.Card().flags(8), ValueError, "channels 0 to 7"),
    (lambda: kxenc8.Card().read([0, 9]), ValueError, "channels 0 to 7"),
    (lambda: kxenc8.Card().read([5, 5]), ValueError, "Channel 5 is named twice"),
    (lambda: kxenc8.Card().read([]), ValueError, "at least one channel"),
    (lambda: kxenc8.Card().reset(2 ** 70), ValueError, "channels 0 to 7"),
    (lambda: kxenc8.Card().reset("5"), TypeError, "must be an int"),
    (lambda: kxenc8.Card().reset(True), TypeError, "must be an int"),
    (lambda: kxenc8.Card().reset(), TypeError, "at least one channel"),
    (lambda: kxenc8.Card(0x310), ValueError, "0x310 is no base address the card can be set to"),
    (lambda: kxenc8.Card(0x400), ValueError, "multiple of 0x20 from 0 to 0x3E0"),
    (lambda: kxenc8.Card(-0x20), ValueError, "no base address"),
    (lambda: kxenc8.Card().preset(3, 0x1000000), ValueError, "0x1000000 is out of range: it must be from 0 to 0xFFFFFF"),
    (lambda: kxenc8.Card().preset(3, -1), ValueError, "from 0 to 0xFFFFFF"),
    (lambda: kxenc8.Card().preset(8, 1), ValueError, "channels 0 to 7"),
    (lambda: kxenc8.Card().init(3), ValueError, "The multiplier must be 1, 2 or 4, not 3"),
    (lambda: kxenc8.Card().init([4, 4, 4]), ValueError, "one for each of the 4 chips"),
    (lambda: kxenc8.Card().init([4, 4, 4, 8]), ValueError, "1, 2 or 4, not 8"),
    (lambda: kxenc8.Card().set_multiplier(0, 0), ValueError, "1, 2 or 4, not 0"),
    (lambda: kxenc8.Card().stream(interval=0), ValueError, "The interval (s) 0 is out of range"),
    (lambda: kxenc8.Card().stream(interval=float("nan")), ValueError, "interval"),
    (lambda: kxenc8.Card().stream(count=0), ValueError, "count"),
    (lambda: kxenc8.Card().stream(resolution=0), ValueError, "resolution"),
    (lambda: kxenc8.Card().stream(multiplier=3), ValueError, "1, 2 or 4"),
    (lambda: kxenc8.Card().stream(presets={9: 1}), ValueError, "channels 0 to 7"),
    (lambda: kxenc8.Card().stream(presets={3: 0x1000000}), ValueError, "0xFFFFFF"),
    (lambda: kxenc8.Card().stream(channels=[1, 1]), ValueError, "named twice"),
]


@pytest.mark.parametrize("call,error,words", REFUSED, ids=[row[2] for row in REFUSED])
def test_a_value_out_of_range_is_refused_before_any_port(port, call, error, words):
    with pytest.raises(error) as refused:
        call()
    assert words in str(refused.value)
    assert port.log() == []


def test_ports_not_granted_raise_port_access_error_with_the_remedy(port):
    # Started by kx-enc8-ports for the card at 280: the card at 300 is not this process's.
    port.grant_window(0x280, 0x294)
    card = kxenc8.Card(0x300)
    for call in (card.read, card.init, lambda: card.reset(1), lambda: card.stream(interval=0.01)):
        with pytest.raises(kxenc8.PortAccessError) as refused:
            call()
        assert isinstance(refused.value, PermissionError)
        assert "280-294" in str(refused.value) and "kx-enc8-ports --base 300" in str(refused.value)
    assert port.log() == []
    # The card it was granted works.
    assert kxenc8.Card(0x280).read([0]) == [-1]


def test_a_card_kept_by_another_program_raises_card_busy_and_sends_nothing(port):
    port.refuse_transactions()
    card = kxenc8.Card()
    for call in (card.read, card.init, lambda: card.preset(3, 1), lambda: card.flags(0)):
        port.reset()
        port.refuse_transactions()
        with pytest.raises(kxenc8.CardBusyError) as busy:
            call()
        assert isinstance(busy.value, TimeoutError) and "nothing was sent" in str(busy.value)
        assert port.ports() == []
