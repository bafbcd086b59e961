# Each call of kxenc8.Card against the recording port double: the exact port sequence, inside one
# card transaction, as the counter chip tests check it; then the refusals, which touch no port.
import pytest

import kxenc8
from conftest import BEGIN, END, inp, out, presence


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
# transaction around it), expected answer. A write looks for the card afterwards, a read before.
CALLS = [
    ("init x4", 0x300, {}, lambda c: c.init(), init_writes(0x300, [0xBE] * 4) + presence(0x300), None),
    ("init x2 at 280", 0x280, {}, lambda c: c.init(multiplier=2), init_writes(0x280, [0xB6] * 4) + presence(0x280),
     None),
    ("init one multiplier per chip", 0x300, {}, lambda c: c.init([4, 1, 2, 4]),
     init_writes(0x300, [0xBE, 0xAE, 0xB6, 0xBE]) + presence(0x300), None),
    ("read all eight: one latch per chip, then three reads each", 0x300,
     {0x300 + 2 * ch: v for ch, v in enumerate([0, 1, -1, 0x7FFFFF, -0x800000, 0x123456, -65280, 42])},
     lambda c: c.read(),
     presence(0x300) + [out(0x301, 0x91), out(0x305, 0x91), out(0x309, 0x91), out(0x30D, 0x91)]
     + sum((latch_reads(0x300 + 2 * ch, v) for ch, v in
            enumerate([0, 1, -1, 0x7FFFFF, -0x800000, 0x123456, -65280, 42])), []),
     [0, 1, -1, 0x7FFFFF, -0x800000, 0x123456, -65280, 42]),
    ("read 5 and 0: their chips latched, answers in the order asked", 0x300, {0x30A: 500, 0x300: -3},
     lambda c: c.read(channels=[5, 0]),
     presence(0x300) + [out(0x301, 0x91), out(0x309, 0x91)] + latch_reads(0x300, -3) + latch_reads(0x30A, 500),
     [500, -3]),
    ("read at 3E0", 0x3E0, {0x3EE: 7}, lambda c: c.read([7]),
     presence(0x3E0) + [out(0x3ED, 0x91)] + latch_reads(0x3EE, 7), [7]),
    ("reset one axis", 0x300, {}, lambda c: c.reset(5), [out(0x30B, 0x02)] + presence(0x300), None),
    ("reset two channels", 0x300, {}, lambda c: c.reset(0, 5),
     [out(0x301, 0x02), out(0x30B, 0x02)] + presence(0x300), None),
    ("preset: pointer reset, three bytes low first", 0x300, {}, lambda c: c.preset(3, 0xF9F),
     [out(0x307, 0x81), out(0x306, 0x9F), out(0x306, 0x0F), out(0x306, 0x00)] + presence(0x300), None),
    ("set_multiplier x2 on channel 2's chip", 0x300, {}, lambda c: c.set_multiplier(2, 2),
     [out(0x305, 0xB6)] + presence(0x300), None),
    ("set_multiplier x1 on channel 7", 0x300, {}, lambda c: c.set_multiplier(7, 1),
     [out(0x30F, 0xAE)] + presence(0x300), None),
    ("set_index home on channel 5: its axis alone, then the IOR and IDR", 0x300, {},
     lambda c: c.set_index(5, "home", resolution=1000, multiplier=4),
     [out(0x30B, 0x01), out(0x30A, 0x9F), out(0x30A, 0x0F), out(0x30A, 0x00), out(0x30B, 0x41), out(0x30B, 0x61)]
     + presence(0x300), None),
    ("set_index load on a positive pulse", 0x300, {}, lambda c: c.set_index(2, "load", polarity="positive"),
     [out(0x305, 0x41), out(0x305, 0x63)] + presence(0x300), None),
    ("set_index off", 0x300, {}, lambda c: c.set_index(0, "off"), [out(0x301, 0x60)] + presence(0x300), None),
]


@pytest.mark.parametrize("name,base,counts,call,sequence,answer", CALLS, ids=[row[0] for row in CALLS])
def test_each_call_sends_its_sequence_in_one_transaction(port, name, base, counts, call, sequence, answer):
    port.reset(card_at=base)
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
    (lambda: kxenc8.Card(0x3F0), ValueError, "0x3E0 (such as 0x300 or 0x280)."),
    (lambda: kxenc8.Card(-0x20), ValueError, "no base address"),
    # Past 32 bits: must not wrap onto the settable 0x300.
    (lambda: kxenc8.Card(0x100000300), ValueError, "0x100000300 is no base address"),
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
    (lambda: kxenc8.Card().set_index(3, "home", resolution=1, multiplier=1), ValueError,
     "Homing needs 2 to 16777216 (2^24) counts a revolution (the resolution times the multiplier), not 1 x 1."),
    (lambda: kxenc8.Card().set_index(3, "home", resolution=2 ** 70), ValueError, "not 1180591620717411303424 x 4"),
    (lambda: kxenc8.Card().set_index(3, "home", resolution=4194305), ValueError, "not 4194305 x 4"),
    (lambda: kxenc8.Card().set_index(3, "home", multiplier=3), ValueError, "1, 2 or 4, not 3"),
    (lambda: kxenc8.Card().set_index(3, "reset"), ValueError, "must be 'off', 'load' or 'home', not 'reset'"),
    (lambda: kxenc8.Card().set_index(3, "home", polarity="low"), ValueError, "'negative' or 'positive'"),
    (lambda: kxenc8.Card().set_index(8, "off"), ValueError, "channels 0 to 7"),
    (lambda: kxenc8.Card().probe(multiplier=0), ValueError, "1, 2 or 4, not 0"),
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
    port.answer_as_card(0x280)
    assert kxenc8.Card(0x280).read([0]) == [0]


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


# name, the double's card, call, the line's words (None: no error)
NO_CARD = [
    ("init on an empty bus", None, lambda c: c.init(), "No card answers at base 0x300"),
    ("reset", None, lambda c: c.reset(1), "No card answers at base 0x300"),
    ("preset", None, lambda c: c.preset(1, 10), "check the base with 'kx-enc8 probe' and the card's jumpers with Settings"),
    ("set_multiplier", None, lambda c: c.set_multiplier(1, 1), "No card answers"),
    ("set_index", None, lambda c: c.set_index(1, "home"), "No card answers"),
    ("read", None, lambda c: c.read(), "No card answers"),
    ("flags", None, lambda c: c.flags(3), "No card answers"),
    ("the stream's first reading", None, lambda c: next(c.stream(interval=0.001)), "No card answers"),
    ("init with chip 2 missing", 0x0B, lambda c: c.init(), "Chip 2 (channels 4 and 5) of the card at base 0x300 does"),
    ("a preset on chip 2 missing", 0x0B, lambda c: c.preset(5, 1), "Chip 2 (channels 4 and 5)"),
    ("flags of chip 2 missing", 0x0B, lambda c: c.flags(4), "Chip 2 (channels 4 and 5)"),
    ("a preset on a chip fitted", 0x0B, lambda c: c.preset(3, 1), None),
    ("read of the chips fitted", 0x0B, lambda c: c.read([0, 7]), None),
]


@pytest.mark.parametrize("name,present,call,words", NO_CARD, ids=[row[0] for row in NO_CARD])
def test_writing_to_an_empty_bus_or_reading_one_raises_no_card(port, name, present, call, words):
    port.reset(card_at=None)
    if present is not None:
        port.answer_as_card(0x300, present=present)
    if words is None:
        call(kxenc8.Card())
        return
    with pytest.raises(kxenc8.NoCardError) as absent:
        call(kxenc8.Card())
    assert isinstance(absent.value, OSError)
    assert words in str(absent.value)


def test_a_card_whose_counters_hold_all_ones_is_no_empty_bus(port):
    for data_port in range(0x300, 0x310, 2):
        port.script(data_port, [0xFF] * 3)
    assert kxenc8.Card().read() == [-1] * 8


# name, the double's card, verdicts chip 0 first, differing bits of the chips that answer wrongly
PROBES = [
    ("a card", {}, ["answers"] * 4, 0),
    ("an empty bus", None, ["silent"] * 4, 0),
    ("chip 1 missing", {"present": 0x0D}, ["answers", "silent", "answers", "answers"], 0),
    ("data line 1 stuck low", {"stuck_low": 0x02}, ["wrong"] * 4, 0x020202),
]


@pytest.mark.parametrize("name,card,verdicts,bits", PROBES, ids=[row[0] for row in PROBES])
def test_probe_gives_a_verdict_per_chip_and_leaves_the_card_as_init_does(port, name, card, verdicts, bits):
    port.reset(card_at=None)
    if card is not None:
        port.answer_as_card(0x300, **card)
    probe = kxenc8.Card().probe(multiplier=2)
    assert [chip.verdict for chip in probe.chips] == verdicts
    assert [chip.channels for chip in probe.chips] == [(0, 1), (2, 3), (4, 5), (6, 7)]
    assert probe.all_answer == (verdicts == ["answers"] * 4)
    assert all(chip.differing_bits == bits for chip in probe.chips if chip.verdict == "wrong")
    writes = [e for e in port.ports() if e[0] == "O"]
    assert writes[-65:] == init_writes(0x300, [0xB6] * 4)
    assert port.transactions().count(BEGIN) == 1
