# The module under test runs on the recording port double: the double is loaded into the global
# scope before kxenc8, so the module's port calls and the optional functions it looks up
# (transactions, the granted window) all meet the double, whichever port library the module
# itself loads. Tests that need the real simulated card run the module in processes of their own.
import ctypes
import os

import pytest

_double = ctypes.CDLL(os.environ["KX_RECORDING_PORT"], mode=ctypes.RTLD_GLOBAL)
_double.RecordingPortEntry.argtypes = [ctypes.c_ulong, ctypes.c_char_p, ctypes.POINTER(ctypes.c_ushort),
                                       ctypes.POINTER(ctypes.c_ubyte)]
_double.RecordingPortLogSize.restype = ctypes.c_ulong
_double.RecordingPortScriptRead.argtypes = [ctypes.c_ushort, ctypes.c_char_p, ctypes.c_ulong]
_double.RecordingPortSetGrantedWindow.argtypes = [ctypes.c_ushort, ctypes.c_ushort]
_double.RecordingPortAnswerAsCard.argtypes = [ctypes.c_ushort, ctypes.c_ubyte, ctypes.c_ubyte, ctypes.c_ubyte]

import kxenc8  # noqa: E402  (after the double, on purpose)

BEGIN, END = ("B",), ("E",)


def out(port, value):
    return ("O", port, value)


def inp(port, value):
    return ("I", port, value)


def presence(base, flags=(0, 0, 0, 0)):
    """The presence test: one flag-register read per chip, chip 0 first."""
    return [inp(base + 4 * chip + 1, value) for chip, value in enumerate(flags)]


class RecordingPort:
    """The double's C interface: its log as tuples ('O'|'I', port, value), ('B',) and ('E',).
    It answers as a card at 300 (whose chips read their flags as 00) unless told otherwise."""

    def reset(self, card_at=0x300):
        _double.RecordingPortReset()
        if card_at is not None:
            self.answer_as_card(card_at)

    def answer_as_card(self, base, present=0x0F, stuck_high=0, stuck_low=0):
        """Answers as a card at base (alone: a card elsewhere is taken away), with the chips in
        present fitted and data lines stuck high or low."""
        _double.RecordingPortAnswerAsCard(base, present, stuck_high, stuck_low)

    def log(self):
        entries = []
        kind, port, value = ctypes.create_string_buffer(1), ctypes.c_ushort(), ctypes.c_ubyte()
        for i in range(_double.RecordingPortLogSize()):
            assert _double.RecordingPortEntry(i, kind, ctypes.byref(port), ctypes.byref(value)) == 1
            k = kind.raw.decode()
            entries.append((k,) if k in "BE" else (k, port.value, value.value))
        return entries

    def transactions(self):
        """The log with only the outermost transaction boundaries: transactions nest within a
        thread and only the outermost pair takes and gives back the card."""
        kept, depth = [], 0
        for entry in self.log():
            if entry == BEGIN:
                depth += 1
                if depth > 1:
                    continue
            elif entry == END:
                depth -= 1
                if depth > 0:
                    continue
            kept.append(entry)
        assert depth == 0, "a transaction was left open"
        return kept

    def ports(self):
        return [e for e in self.log() if e[0] in "IO"]

    def script_count(self, port, count):
        """Queues the three latch bytes of a 24-bit count, low byte first, for reads of port."""
        raw = (count & 0xFFFFFF).to_bytes(3, "little")
        _double.RecordingPortScriptRead(port, raw, 3)

    def script(self, port, data):
        _double.RecordingPortScriptRead(port, bytes(data), len(data))

    def grant_window(self, first, last):
        _double.RecordingPortSetGrantedWindow(first, last)

    def refuse_transactions(self, refuse=True):
        _double.RecordingPortRefuseTransactions(1 if refuse else 0)


@pytest.fixture
def port():
    double = RecordingPort()
    double.reset()
    yield double
    double.reset()
