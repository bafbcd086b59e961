#include "CounterAxis.h"

#include <algorithm>

namespace tavix32 {

namespace {

constexpr std::uint64_t FullCycle = std::uint64_t(CounterAxis::Mask) + 1;

std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if (a % b != 0 && (a < 0) != (b < 0))
        --q;
    return q;
}

} // namespace

int CounterAxis::edgesPerCount() const
{
    switch ((cmr_ >> 3) & 3) {
    case 2:
        return 2; // x2
    case 3:
        return 1; // x4
    default:
        return 4; // x1; non-quadrature counts like x1 since A and B are always in quadrature here
    }
}

namespace {

// IDR and IOR bits the index depends on.
constexpr std::uint8_t IndexEnabled = 0x01;
constexpr std::uint8_t IndexPositive = 0x02;
constexpr std::uint8_t IndexOnGatePin = 0x04; // IDR: the RCNTR/ABG pin is the index
constexpr std::uint8_t LatchPin = 0x02;       // IOR: LCNTR/LOL is LOL, latching
constexpr std::uint8_t GatePin = 0x04;        // IOR: RCNTR/ABG is ABG, gating

using Wide = __int128; // positions and their differences, free of overflow

Wide floorMod(Wide a, Wide b)
{
    const Wide m = a % b;
    return m < 0 ? m + b : m;
}

} // namespace

CounterAxis::IndexAction CounterAxis::indexAction() const
{
    if (!(idr_ & IndexEnabled))
        return IndexAction::None;
    if (idr_ & IndexOnGatePin) {
        // The RCNTR/ABG pin idles high, so a reset never comes, and a gate opens only when high
        // is the active level.
        if ((ior_ & GatePin) && !(idr_ & IndexPositive))
            return IndexAction::Blocked;
        return IndexAction::None;
    }
    return (ior_ & LatchPin) ? IndexAction::Latch : IndexAction::Load;
}

bool CounterAxis::indexActive(std::int64_t edge, const Inputs& inputs) const
{
    const bool low = !(idr_ & IndexOnGatePin) && inputs.indexPeriod > 0 &&
                     floorMod(edge, inputs.indexPeriod) < IndexWidthEdges;
    return low != ((idr_ & IndexPositive) != 0);
}

std::uint8_t CounterAxis::flagsRead(const Inputs& inputs) const
{
    std::uint8_t read = flags_ & ~IDX;
    if ((idr_ & IndexEnabled) && indexActive(lastEdge_, inputs))
        read |= IDX;
    return read;
}

void CounterAxis::loadFromPreset()
{
    counter_ = preset_;
    stopped_ = false;
    frozen_ = 0;
}

void CounterAxis::advanceTo(std::int64_t edge)
{
    advanceTo(edge, Inputs{});
}

void CounterAxis::advanceTo(std::int64_t edge, const Inputs& inputs)
{
    if (edge == lastEdge_)
        return;
    if (inputs.noise && inputsEnabled())
        flags_ |= E;
    const IndexAction action = inputs.indexPeriod > 0 ? indexAction() : IndexAction::None;
    if (action == IndexAction::Blocked) {
        lastEdge_ = edge; // the gate is shut: the motion is lost
        return;
    }
    if (action == IndexAction::None) {
        countTo(edge);
        return;
    }
    // The active edge is where the shaft enters a pulse (active low) or leaves it (active
    // high), which lies one edge apart going up and going down.
    const Wide period = inputs.indexPeriod;
    const bool up = edge > lastEdge_;
    const bool entering = !(idr_ & IndexPositive);
    const Wide at =
        up ? (entering ? 0 : IndexWidthEdges) : (entering ? IndexWidthEdges - 1 : period - 1);
    const Wide from = lastEdge_;
    const Wide to = edge;
    // The first and the last active edge met on the way, if any: after `from`, up to `to`.
    const Wide first = up ? from + 1 + floorMod(at - (from + 1), period)
                          : from - 1 - floorMod((from - 1) - at, period);
    if (up ? first > to : first < to) {
        countTo(edge);
        return;
    }
    const Wide last = up ? to - floorMod(to - at, period) : to + floorMod(at - to, period);
    const Wide pulses = (up ? last - first : first - last) / period + 1;
    const auto position = [](Wide p) { return static_cast<std::int64_t>(p); };

    if (action == IndexAction::Latch) {
        // Latching leaves the count alone; only the last pulse's latch is still to be seen.
        countTo(position(last));
        latch_ = counter_;
        countTo(edge);
        return;
    }
    countTo(position(first));
    loadFromPreset();
    if (pulses > 1) {
        // Every revolution from a load to the next runs alike and ends loaded again: only the
        // toggle flags can differ, by the same bits each time.
        const std::uint8_t before = flags_;
        countTo(position(first + (up ? period : -period)));
        loadFromPreset();
        const std::uint8_t toggled = (before ^ flags_) & (BT | CT | CPT);
        if ((pulses - 2) % 2 != 0)
            flags_ ^= toggled;
        lastEdge_ = position(last);
    }
    countTo(edge);
}

void CounterAxis::countTo(std::int64_t edge)
{
    if (!inputsEnabled()) {
        lastEdge_ = edge;
        return;
    }
    // Counting whole multiples of the edge step keeps x1 and x2 counts tied to fixed encoder
    // positions, both ways, so turning back and forth never drifts the count.
    const std::int64_t step = edgesPerCount();
    const std::int64_t to = floorDiv(edge, step);
    const std::int64_t from = floorDiv(lastEdge_, step);
    lastEdge_ = edge;
    // The distance between two 64-bit positions needs 64 bits without a sign (INT64_MIN to
    // INT64_MAX is 2^64 - 1 edges): take it modulo 2^64 and the direction from the comparison.
    const std::uint64_t distance = to >= from ? std::uint64_t(to) - std::uint64_t(from)
                                              : std::uint64_t(from) - std::uint64_t(to);
    count(to >= from, distance);
}

void CounterAxis::count(bool up, std::uint64_t counts)
{
    if (counts == 0)
        return;
    // BCD (CMR bit 0) is stored and ignored: the simulated chip always counts in binary.
    if (up) {
        flags_ |= UD;
        countUp(counts);
    } else {
        flags_ &= ~UD;
        countDown(counts);
    }
}

void CounterAxis::countUp(std::uint64_t n)
{
    switch ((cmr_ >> 1) & 3) {
    case Normal:
        carries(walk(n, FullCycle, true));
        break;
    case ModuloN:
        if (counter_ > preset_) {
            // Left above the preset (a smaller preset written since): run up through the 24 bits
            // to 0 and join the cycle there; that roll-over is not a modulo-N carry.
            const std::uint64_t toZero = FullCycle - counter_;
            if (n < toZero) {
                counter_ += static_cast<std::uint32_t>(n);
                return;
            }
            counter_ = 0;
            n -= toZero;
        }
        carries(walk(n, std::uint64_t(preset_) + 1, true));
        break;
    case NonRecycle:
        if (stopped_)
            return;
        if (walk(std::min(n, FullCycle - counter_), FullCycle, true) != 0) {
            carries(1);
            stopped_ = true;
        }
        break;
    case RangeLimit:
        if (frozen_ < 0)
            frozen_ = 0;
        if (counter_ < preset_) {
            const auto steps =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(n, preset_ - counter_));
            counter_ += steps;
            n -= steps;
            if (counter_ == preset_)
                toggleCompare(1);
        }
        if (n > 0 && frozen_ == 0) {
            carries(1);
            frozen_ = 1;
        }
        break;
    }
}

void CounterAxis::countDown(std::uint64_t n)
{
    switch ((cmr_ >> 1) & 3) {
    case Normal:
        borrows(walk(n, FullCycle, false));
        break;
    case ModuloN:
        if (counter_ > preset_) {
            // Above the preset: count down onto it, then on through the cycle.
            const std::uint64_t toPreset = counter_ - preset_;
            if (n < toPreset) {
                counter_ -= static_cast<std::uint32_t>(n);
                return;
            }
            counter_ = preset_;
            toggleCompare(1);
            n -= toPreset;
        }
        borrows(walk(n, std::uint64_t(preset_) + 1, false));
        break;
    case NonRecycle:
        if (stopped_)
            return;
        if (walk(std::min(n, std::uint64_t(counter_) + 1), FullCycle, false) != 0) {
            borrows(1);
            stopped_ = true;
        }
        break;
    case RangeLimit: {
        if (frozen_ > 0)
            frozen_ = 0;
        const std::uint32_t before = counter_;
        const auto steps = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, counter_));
        counter_ -= steps;
        n -= steps;
        if (before > preset_ && counter_ <= preset_)
            toggleCompare(1);
        if (n > 0 && frozen_ == 0) {
            borrows(1);
            frozen_ = -1;
        }
        break;
    }
    }
}

std::uint64_t CounterAxis::walk(std::uint64_t n, std::uint64_t cycle, bool up)
{
    // Whole cycles first: each wraps once and passes the preset once (if the preset lies in
    // the cycle), so an hour's worth of counts costs no more than one.
    std::uint64_t wraps = n / cycle;
    const std::uint64_t rest = n % cycle;
    const bool presetInCycle = preset_ < cycle;
    std::uint64_t hits = presetInCycle ? wraps : 0;
    const std::uint64_t c = counter_;
    if (presetInCycle) {
        std::uint64_t toPreset = up ? (preset_ + cycle - c) % cycle : (c + cycle - preset_) % cycle;
        if (toPreset == 0)
            toPreset = cycle;
        if (toPreset <= rest)
            ++hits;
    }
    std::uint64_t next;
    if (up) {
        next = c + rest;
        if (next >= cycle) {
            next -= cycle;
            ++wraps;
        }
    } else if (rest > c) {
        next = c + cycle - rest;
        ++wraps;
    } else {
        next = c - rest;
    }
    counter_ = static_cast<std::uint32_t>(next);
    toggleCompare(hits);
    return wraps;
}

void CounterAxis::carries(std::uint64_t n)
{
    if (n == 0)
        return;
    if (n % 2)
        flags_ ^= CT;
    flags_ &= ~S;
}

void CounterAxis::borrows(std::uint64_t n)
{
    if (n == 0)
        return;
    if (n % 2)
        flags_ ^= BT;
    flags_ |= S;
}

void CounterAxis::toggleCompare(std::uint64_t n)
{
    if (n % 2)
        flags_ ^= CPT;
}

void CounterAxis::writeData(std::uint8_t value)
{
    const int shift = 8 * bytePointer_;
    preset_ = (preset_ & ~(0xFFu << shift)) | (std::uint32_t(value) << shift);
    bytePointer_ = (bytePointer_ + 1) % 3;
}

std::uint8_t CounterAxis::readData()
{
    const auto value = static_cast<std::uint8_t>(latch_ >> (8 * bytePointer_));
    bytePointer_ = (bytePointer_ + 1) % 3;
    return value;
}

void CounterAxis::command(std::uint8_t byte)
{
    switch ((byte >> 5) & 3) {
    case 0:
        resetAndLoad(byte);
        break;
    case 1: // CMR
        cmr_ = byte & 0x1F;
        // A new mode starts afresh: no freeze or stop carried over from the old one.
        stopped_ = false;
        frozen_ = 0;
        break;
    case 2: // IOR; the FLG outputs (bits 4-3) are not wired, so they are only stored
        ior_ = byte & 0x1F;
        break;
    case 3: // IDR
        idr_ = byte & 0x1F;
        break;
    }
}

CounterAxis::State CounterAxis::state() const
{
    return {lastEdge_,
            preset_,
            counter_,
            latch_,
            static_cast<std::uint8_t>(bytePointer_),
            prescaler_,
            flags_,
            cmr_,
            ior_,
            idr_,
            static_cast<std::int8_t>(frozen_),
            static_cast<std::uint8_t>(stopped_ ? 1 : 0)};
}

bool CounterAxis::valid(const State& s)
{
    // The bounds the axis keeps by itself: 24-bit registers, a byte pointer of 0 to 2, 5-bit
    // control registers, no flag above E stored, a freeze of one direction and a yes/no stop.
    return s.preset <= Mask && s.counter <= Mask && s.latch <= Mask && s.bytePointer <= 2 &&
           (s.flags & 0xC0) == 0 && s.cmr <= 0x1F && s.ior <= 0x1F && s.idr <= 0x1F &&
           s.frozen >= -1 && s.frozen <= 1 && s.stopped <= 1;
}

bool CounterAxis::restore(const State& s)
{
    if (!valid(s))
        return false;
    lastEdge_ = s.lastEdge;
    preset_ = s.preset;
    counter_ = s.counter;
    latch_ = s.latch;
    bytePointer_ = s.bytePointer;
    prescaler_ = s.prescaler;
    flags_ = s.flags;
    cmr_ = s.cmr;
    ior_ = s.ior;
    idr_ = s.idr;
    frozen_ = s.frozen;
    stopped_ = s.stopped != 0;
    return true;
}

void CounterAxis::resetAndLoad(std::uint8_t byte)
{
    // The parts of one RLD byte take effect in bit order: pointer, resets, then transfers.
    if (byte & 0x01)
        bytePointer_ = 0;
    switch ((byte >> 1) & 3) {
    case 1:
        counter_ = 0;
        stopped_ = false;
        frozen_ = 0;
        break;
    case 2:
        flags_ &= ~(BT | CT | CPT | S);
        break;
    case 3:
        flags_ &= ~E;
        break;
    }
    switch ((byte >> 3) & 3) {
    case 1:
        loadFromPreset();
        break;
    case 2:
        latch_ = counter_;
        break;
    case 3:
        prescaler_ = static_cast<std::uint8_t>(preset_);
        break;
    }
}

} // namespace tavix32
