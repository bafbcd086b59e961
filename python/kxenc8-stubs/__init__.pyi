"""Type stubs of kxenc8, the counters of a KX-ENC8 encoder card from Python."""

import enum
import os
from collections.abc import Iterable, Iterator, Mapping, Sequence
from typing import Literal

__version__: str
DEFAULT_BASE: int
CHANNELS: int

class PortAccessError(PermissionError):
    """The process may not use the card's I/O ports; the message names the remedy."""

class CardBusyError(TimeoutError):
    """Another program has kept the card past the port library's wait; nothing was sent."""

class NoCardError(OSError):
    """No card (or not the chips a call needed) answers at the Card's base: they read FF."""

class Flag(enum.IntFlag):
    """A channel's flag register, as Card.flags returns it."""
    BORROW_TOGGLE = 0x01
    CARRY_TOGGLE = 0x02
    COMPARE_TOGGLE = 0x04
    SIGN = 0x08
    ERROR = 0x10
    COUNTING_UP = 0x20
    INDEX = 0x40

class Sample:
    """One sample of Card.stream."""
    @property
    def time(self) -> float:
        """Seconds since the stream's first reading, taken right after the latches."""
    @property
    def channels(self) -> tuple[int, ...]:
        """The channels read, in the order the stream was given them."""
    @property
    def counts(self) -> tuple[int, ...]:
        """Each channel's count (24 bits, signed), in the order of channels."""
    @property
    def speeds(self) -> tuple[float, ...]:
        """Each channel's speed in rpm since the previous sample, signed, in the order of channels."""

class Stream(Iterator[Sample]):
    """The iterator Card.stream returns: each next() waits for the next sample."""
    def __iter__(self) -> Stream: ...
    def __next__(self) -> Sample: ...

class ChipProbe:
    """One chip's result of Card.probe."""
    @property
    def chip(self) -> int: ...
    @property
    def channels(self) -> tuple[int, int]: ...
    @property
    def verdict(self) -> Literal["answers", "silent", "wrong"]: ...
    @property
    def differing_bits(self) -> int: ...
    @property
    def flags(self) -> int: ...

class Probe:
    """Card.probe's answer: a ChipProbe per chip."""
    @property
    def chips(self) -> tuple[ChipProbe, ...]: ...
    @property
    def all_answer(self) -> bool: ...

class Card:
    """One KX-ENC8 card at a base address (a multiple of 0x20 from 0 to 0x3E0)."""
    def __init__(self, base: int = 0x300) -> None: ...
    @property
    def base(self) -> int:
        """The card's base address."""
    def init(self, multiplier: int | Sequence[int] = 4) -> None:
        """Programs the four chips as 'kx-enc8 init': counters at 0, multiplier 1, 2 or 4 (or one per chip)."""
    def probe(self, multiplier: int | Sequence[int] = 4) -> Probe:
        """Tests each chip's round trip, then programs the card as init(multiplier) does."""
    def set_index(
        self,
        channel: int,
        function: Literal["off", "load", "home"],
        *,
        resolution: int = 1000,
        multiplier: int = 4,
        polarity: Literal["negative", "positive"] = "negative",
    ) -> None:
        """Sets what an index pulse does on the channel: nothing, load the preset, or home."""
    def read(self, channels: Iterable[int] | None = None) -> list[int]:
        """The counts of channels (default all eight), from one instant, in the order given."""
    def reset(self, channel: int, *channels: int) -> None:
        """Resets the counters of the given channels to 0."""
    def preset(self, channel: int, value: int) -> None:
        """Loads value (0 to 0xFFFFFF) into the channel's preset register (the N of modulo-N)."""
    def flags(self, channel: int) -> Flag:
        """The channel's flag register."""
    def set_multiplier(self, channel: int, multiplier: int) -> None:
        """Sets the multiplier (1, 2 or 4) of the channel's chip: both of its channels."""
    def stream(
        self,
        *,
        interval: float = 0.1,
        channels: Iterable[int] | None = None,
        count: int | None = None,
        resolution: int = 1000,
        multiplier: int | None = None,
        presets: Mapping[int, int] | None = None,
    ) -> Stream:
        """Samples every interval seconds, as 'kx-enc8 read': time, counts and speeds."""

class ServiceError(OSError):
    """The card service could not be reached, or refused a call: its own words."""

class ServiceStream(Iterator[Sample]):
    """The iterator Service.stream returns: each next() waits for the next sample."""
    def __iter__(self) -> ServiceStream: ...
    def __next__(self) -> Sample: ...

class Service:
    """The card through the card service kx-enc8d, over its Unix socket, without port rights."""
    def __init__(self, path: str | os.PathLike[str] | None = None) -> None: ...
    @property
    def path(self) -> str:
        """The service's socket."""
    @property
    def rate(self) -> float:
        """The service's samples a second."""
    def init(self, multiplier: int = 4) -> None:
        """Programs the four chips as 'kx-enc8 init' does (the service's control group only)."""
    def probe(self) -> Probe:
        """Each chip's round trip; the card is then programmed as init() leaves it."""
    def set_index(
        self,
        channel: int,
        function: Literal["off", "load", "home"],
        *,
        resolution: int = 1000,
        multiplier: int = 4,
        polarity: Literal["negative", "positive"] = "negative",
    ) -> None:
        """Sets what an index pulse does on the channel, as Card.set_index."""
    def read(self, channels: Iterable[int] | None = None) -> list[int]:
        """The counts of the service's latest sample (latched after this object's last change)."""
    def reset(self, channel: int, *channels: int) -> None:
        """Resets the counters of the given channels to 0."""
    def preset(self, channel: int, value: int) -> None:
        """Loads value (0 to 0xFFFFFF) into the channel's preset register."""
    def flags(self, channel: int) -> Flag:
        """The channel's flag register."""
    def set_multiplier(self, channel: int, multiplier: int) -> None:
        """Sets the multiplier (1, 2 or 4) of the channel's chip: both of its channels."""
    def stream(
        self,
        *,
        interval: float = 0.1,
        channels: Iterable[int] | None = None,
        count: int | None = None,
    ) -> ServiceStream:
        """One of the service's samples every interval seconds (whole periods), with its speeds."""

class Motion:
    """A simulated channel's shaft: a steady turn plus a back-and-forth swing."""
    @property
    def rpm(self) -> float: ...
    @property
    def swing_turns(self) -> float: ...
    @property
    def swing_seconds(self) -> float: ...

class Signals:
    """What a simulated encoder brings besides A and B."""
    @property
    def index(self) -> bool: ...
    @property
    def noise(self) -> bool: ...

class Simulation:
    """The simulated card's controls (what 'kx-enc8 sim' uses)."""
    @property
    def shared(self) -> bool: ...
    @property
    def lines_per_revolution(self) -> int: ...
    @property
    def counting_channels(self) -> tuple[int, ...]: ...
    @property
    def where(self) -> str: ...
    def motion(self, channel: int) -> Motion: ...
    def set_motion(
        self, channel: int, *, rpm: float = 0.0, swing_turns: float = 0.0, swing_seconds: float = 8.0
    ) -> None: ...
    def signals(self, channel: int) -> Signals: ...
    def set_signals(self, channel: int, *, index: bool | None = None, noise: bool | None = None) -> None: ...
    def power_off(self) -> None: ...

def simulation() -> Simulation | None:
    """The simulated card's controls, or None on the real card's port library."""
