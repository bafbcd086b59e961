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
    switch ((m_cmr >> 3) & 3) {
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
    if (!(m_idr & IndexEnabled))
        return IndexAction::None;
    if (m_idr & IndexOnGatePin) {
        // The RCNTR/ABG pin idles high, so a reset never comes, and a gate opens only when high
        // is the active level.
        if ((m_ior & GatePin) && !(m_idr & IndexPositive))
            return IndexAction::Blocked;
        return IndexAction::None;
    }
    return (m_ior & LatchPin) ? IndexAction::Latch : IndexAction::Load;
}

bool CounterAxis::indexActive(std::int64_t edge, const Inputs& inputs) const
{
    const bool low = !(m_idr & IndexOnGatePin) && inputs.indexPeriod > 0 &&
                     floorMod(edge, inputs.indexPeriod) < IndexWidthEdges;
    return low != ((m_idr & IndexPositive) != 0);
}

std::uint8_t CounterAxis::flagsRead(const Inputs& inputs) const
{
    std::uint8_t read = m_flags & ~IDX;
    if ((m_idr & IndexEnabled) && indexActive(m_lastEdge, inputs))
        read |= IDX;
    return read;
}

void CounterAxis::loadFromPreset()
{
    m_counter = m_preset;
    m_stopped = false;
    m_frozen = 0;
}

void CounterAxis::advanceTo(std::int64_t edge)
{
    advanceTo(edge, Inputs{});
}

void CounterAxis::advanceTo(std::int64_t edge, const Inputs& inputs)
{
    if (edge == m_lastEdge)
        return;
    if (inputs.noise && inputsEnabled())
        m_flags |= E;
    const IndexAction action = inputs.indexPeriod > 0 ? indexAction() : IndexAction::None;
    if (action == IndexAction::Blocked) {
        m_lastEdge = edge; // the gate is shut: the motion is lost
        return;
    }
    if (action == IndexAction::None) {
        countTo(edge);
        return;
    }
    // The active edge is where the shaft enters a pulse (active low) or leaves it (active
    // high), which lies one edge apart going up and going down.
    const Wide period = inputs.indexPeriod;
    const bool up = edge > m_lastEdge;
    const bool entering = !(m_idr & IndexPositive);
    const Wide at =
        up ? (entering ? 0 : IndexWidthEdges) : (entering ? IndexWidthEdges - 1 : period - 1);
    const Wide from = m_lastEdge;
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
        m_latch = m_counter;
        countTo(edge);
        return;
    }
    countTo(position(first));
    loadFromPreset();
    if (pulses > 1) {
        // Every revolution from a load to the next runs alike and ends loaded again: only the
        // toggle flags can differ, by the same bits each time.
        const std::uint8_t before = m_flags;
        countTo(position(first + (up ? period : -period)));
        loadFromPreset();
        const std::uint8_t toggled = (before ^ m_flags) & (BT | CT | CPT);
        if ((pulses - 2) % 2 != 0)
            m_flags ^= toggled;
        m_lastEdge = position(last);
    }
    countTo(edge);
}

void CounterAxis::countTo(std::int64_t edge)
{
    if (!inputsEnabled()) {
        m_lastEdge = edge;
        return;
    }
    // Counting whole multiples of the edge step keeps x1 and x2 counts tied to fixed encoder
    // positions, both ways, so turning back and forth never drifts the count.
    const std::int64_t step = edgesPerCount();
    const std::int64_t to = floorDiv(edge, step);
    const std::int64_t from = floorDiv(m_lastEdge, step);
    m_lastEdge = edge;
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
        m_flags |= UD;
        countUp(counts);
    } else {
        m_flags &= ~UD;
        countDown(counts);
    }
}

void CounterAxis::countUp(std::uint64_t n)
{
    switch ((m_cmr >> 1) & 3) {
    case Normal:
        carries(walk(n, FullCycle, true));
        break;
    case ModuloN:
        if (m_counter > m_preset) {
            // Left above the preset (a smaller preset written since): run up through the 24 bits
            // to 0 and join the cycle there; that roll-over is not a modulo-N carry.
            const std::uint64_t toZero = FullCycle - m_counter;
            if (n < toZero) {
                m_counter += static_cast<std::uint32_t>(n);
                return;
            }
            m_counter = 0;
            n -= toZero;
        }
        carries(walk(n, std::uint64_t(m_preset) + 1, true));
        break;
    case NonRecycle:
        if (m_stopped)
            return;
        if (walk(std::min(n, FullCycle - m_counter), FullCycle, true) != 0) {
            carries(1);
            m_stopped = true;
        }
        break;
    case RangeLimit:
        if (m_frozen < 0)
            m_frozen = 0;
        if (m_counter < m_preset) {
            const auto steps =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(n, m_preset - m_counter));
            m_counter += steps;
            n -= steps;
            if (m_counter == m_preset)
                toggleCompare(1);
        }
        if (n > 0 && m_frozen == 0) {
            carries(1);
            m_frozen = 1;
        }
        break;
    }
}

void CounterAxis::countDown(std::uint64_t n)
{
    switch ((m_cmr >> 1) & 3) {
    case Normal:
        borrows(walk(n, FullCycle, false));
        break;
    case ModuloN:
        if (m_counter > m_preset) {
            // Above the preset: count down onto it, then on through the cycle.
            const std::uint64_t toPreset = m_counter - m_preset;
            if (n < toPreset) {
                m_counter -= static_cast<std::uint32_t>(n);
                return;
            }
            m_counter = m_preset;
            toggleCompare(1);
            n -= toPreset;
        }
        borrows(walk(n, std::uint64_t(m_preset) + 1, false));
        break;
    case NonRecycle:
        if (m_stopped)
            return;
        if (walk(std::min(n, std::uint64_t(m_counter) + 1), FullCycle, false) != 0) {
            borrows(1);
            m_stopped = true;
        }
        break;
    case RangeLimit: {
        if (m_frozen > 0)
            m_frozen = 0;
        const std::uint32_t before = m_counter;
        const auto steps = static_cast<std::uint32_t>(std::min<std::uint64_t>(n, m_counter));
        m_counter -= steps;
        n -= steps;
        if (before > m_preset && m_counter <= m_preset)
            toggleCompare(1);
        if (n > 0 && m_frozen == 0) {
            borrows(1);
            m_frozen = -1;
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
    const bool presetInCycle = m_preset < cycle;
    std::uint64_t hits = presetInCycle ? wraps : 0;
    const std::uint64_t c = m_counter;
    if (presetInCycle) {
        std::uint64_t toPreset =
            up ? (m_preset + cycle - c) % cycle : (c + cycle - m_preset) % cycle;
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
    m_counter = static_cast<std::uint32_t>(next);
    toggleCompare(hits);
    return wraps;
}

void CounterAxis::carries(std::uint64_t n)
{
    if (n == 0)
        return;
    if (n % 2)
        m_flags ^= CT;
    m_flags &= ~S;
}

void CounterAxis::borrows(std::uint64_t n)
{
    if (n == 0)
        return;
    if (n % 2)
        m_flags ^= BT;
    m_flags |= S;
}

void CounterAxis::toggleCompare(std::uint64_t n)
{
    if (n % 2)
        m_flags ^= CPT;
}

void CounterAxis::writeData(std::uint8_t value)
{
    const int shift = 8 * m_bytePointer;
    m_preset = (m_preset & ~(0xFFu << shift)) | (std::uint32_t(value) << shift);
    m_bytePointer = (m_bytePointer + 1) % 3;
}

std::uint8_t CounterAxis::readData()
{
    const auto value = static_cast<std::uint8_t>(m_latch >> (8 * m_bytePointer));
    m_bytePointer = (m_bytePointer + 1) % 3;
    return value;
}

void CounterAxis::command(std::uint8_t byte)
{
    switch ((byte >> 5) & 3) {
    case 0:
        resetAndLoad(byte);
        break;
    case 1: // CMR
        m_cmr = byte & 0x1F;
        // A new mode starts afresh: no freeze or stop carried over from the old one.
        m_stopped = false;
        m_frozen = 0;
        break;
    case 2: // IOR; the FLG outputs (bits 4-3) are not wired, so they are only stored
        m_ior = byte & 0x1F;
        break;
    case 3: // IDR
        m_idr = byte & 0x1F;
        break;
    }
}

CounterAxis::State CounterAxis::state() const
{
    return {m_lastEdge,
            m_preset,
            m_counter,
            m_latch,
            static_cast<std::uint8_t>(m_bytePointer),
            m_prescaler,
            m_flags,
            m_cmr,
            m_ior,
            m_idr,
            static_cast<std::int8_t>(m_frozen),
            static_cast<std::uint8_t>(m_stopped ? 1 : 0)};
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
    m_lastEdge = s.lastEdge;
    m_preset = s.preset;
    m_counter = s.counter;
    m_latch = s.latch;
    m_bytePointer = s.bytePointer;
    m_prescaler = s.prescaler;
    m_flags = s.flags;
    m_cmr = s.cmr;
    m_ior = s.ior;
    m_idr = s.idr;
    m_frozen = s.frozen;
    m_stopped = s.stopped != 0;
    return true;
}

void CounterAxis::resetAndLoad(std::uint8_t byte)
{
    // The parts of one RLD byte take effect in bit order: pointer, resets, then transfers.
    if (byte & 0x01)
        m_bytePointer = 0;
    switch ((byte >> 1) & 3) {
    case 1:
        m_counter = 0;
        m_stopped = false;
        m_frozen = 0;
        break;
    case 2:
        m_flags &= ~(BT | CT | CPT | S);
        break;
    case 3:
        m_flags &= ~E;
        break;
    }
    switch ((byte >> 3) & 3) {
    case 1:
        loadFromPreset();
        break;
    case 2:
        m_latch = m_counter;
        break;
    case 3:
        m_prescaler = static_cast<std::uint8_t>(m_preset);
        break;
    }
}

} // namespace tavix32
