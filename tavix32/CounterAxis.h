#pragma once

#include <cstdint>

namespace tavix32 {

// One axis of an LS7266R1: preset register, counter, output latch, byte pointer, flags and the
// four control registers, counting the quadrature edges of one encoder.
//
// The axis is driven lazily: before each access the card hands it the encoder's current edge
// position (advanceTo) and the axis counts the change since the last call, by the rules of its
// count mode. Within one such step the motion is taken as going one way, so a wrap, a freeze or
// a stop is found exactly however long the step is.
class CounterAxis
{
public:
    // Flag register bits.
    enum Flag : std::uint8_t
    {
        BT = 0x01,  // borrow toggle
        CT = 0x02,  // carry toggle
        CPT = 0x04, // compare toggle: flips each time the counter becomes equal to the preset
        S = 0x08,   // sign: set by a borrow, cleared by a carry
        E = 0x10,   // error: input noise got through the filter (Inputs::noise)
        UD = 0x20,  // 1 while counting up
        IDX = 0x40, // the index input at its active level; computed at each read (flagsRead)
    };

    // What reaches the axis besides A and B. The card brings an encoder's index to the axis's
    // LCNTR/LOL pin; the RCNTR/ABG pin is not wired and idles high.
    struct Inputs
    {
        // Edges from one index pulse to the next (a revolution); 0: the encoder has no index and
        // the pin idles high. A pulse holds the pin low for IndexWidthEdges edges from each whole
        // multiple of it.
        std::int64_t indexPeriod = 0;
        // Noise gets through the input filter while the shaft turns: each motion counted sets E.
        bool noise = false;
    };
    static constexpr std::int64_t IndexWidthEdges = 4; // one encoder line

    // Count modes, CMR bits 2-1.
    enum Mode
    {
        Normal = 0,
        RangeLimit = 1,
        NonRecycle = 2,
        ModuloN = 3
    };

    static constexpr std::uint32_t Mask = 0xFFFFFF;

    // Everything the axis holds, in plain fixed-size fields: the form a card kept outside the
    // process (shared by several programs) stores it in. Any bytes may arrive here, so restore
    // takes only states whose every field lies in the range the axis itself produces.
    struct State
    {
        std::int64_t lastEdge;
        std::uint32_t preset;
        std::uint32_t counter;
        std::uint32_t latch;
        std::uint8_t bytePointer;
        std::uint8_t prescaler;
        std::uint8_t flags;
        std::uint8_t cmr;
        std::uint8_t ior;
        std::uint8_t idr;
        std::int8_t frozen;
        std::uint8_t stopped;
    };

    State state() const;
    static bool valid(const State& state);
    // Takes the state over when it is valid; otherwise leaves the axis as it was.
    bool restore(const State& state);

    // Counts the encoder's motion from the last edge position handed over up to `edge`; any two
    // 64-bit positions are one step apart, the whole range included. With the count inputs
    // disabled the motion is passed over and lost, as on the chip. The index pulses passed on
    // the way act as IDR and IOR say, each at its active edge, in the order the shaft meets them.
    void advanceTo(std::int64_t edge, const Inputs& inputs);
    void advanceTo(std::int64_t edge); // an encoder with no index and no noise

    // Takes `edge` as the position counting goes on from, without counting the move to it.
    void anchorAt(std::int64_t edge) { m_lastEdge = edge; }

    // Data port: a write stores into the preset at the byte pointer, a read returns the output
    // latch at the byte pointer; both move the pointer on, wrapping after byte 2.
    void writeData(std::uint8_t value);
    std::uint8_t readData();

    // A control byte for this axis (bit 7, both axes, is the chip's business).
    void command(std::uint8_t byte);

    // The flag register as stored: IDX is left out, since it follows the pin (flagsRead).
    std::uint8_t flags() const { return m_flags; }
    // The flag register as the control port reads it at the last position handed over.
    std::uint8_t flagsRead(const Inputs& inputs) const;

    // The registers as they stand, for inspection.
    std::uint32_t preset() const { return m_preset; }
    std::uint32_t counter() const { return m_counter; }
    std::uint32_t latch() const { return m_latch; }
    int bytePointer() const { return m_bytePointer; }
    std::uint8_t prescaler() const { return m_prescaler; }
    std::uint8_t counterMode() const { return m_cmr; }
    std::uint8_t inputControl() const { return m_ior; }
    std::uint8_t indexControl() const { return m_idr; }
    bool inputsEnabled() const { return (m_ior & 0x01) != 0; }

private:
    // What the index input does, from IDR and IOR.
    enum class IndexAction
    {
        None,
        Load,
        Latch,
        Blocked
    };
    IndexAction indexAction() const;
    // Whether the enabled index input is at its active level at `edge`.
    bool indexActive(std::int64_t edge, const Inputs& inputs) const;
    // Counts up to `edge` as advanceTo does with no index at work.
    void countTo(std::int64_t edge);
    void loadFromPreset();
    void resetAndLoad(std::uint8_t byte);
    // Counts `counts` steps up or down (the whole unsigned range: one step may span every
    // 64-bit position).
    void count(bool up, std::uint64_t counts);
    void countUp(std::uint64_t n);
    void countDown(std::uint64_t n);
    // Moves n steps through the cycle 0 .. cycle - 1, wrapping at its ends, toggling CPT each
    // time the counter lands on the preset. Returns the number of wraps.
    std::uint64_t walk(std::uint64_t n, std::uint64_t cycle, bool up);
    void carries(std::uint64_t n);
    void borrows(std::uint64_t n);
    void toggleCompare(std::uint64_t n);
    // Edges per count: x4 counts every edge, x2 every other, x1 and non-quadrature every fourth.
    int edgesPerCount() const;

    std::uint32_t m_preset = 0;
    std::uint32_t m_counter = 0;
    std::uint32_t m_latch = 0;
    int m_bytePointer = 0;
    std::uint8_t m_prescaler = 0;
    std::uint8_t m_flags = 0;
    std::uint8_t m_cmr = 0; // binary, normal, non-quadrature
    std::uint8_t m_ior = 0; // inputs disabled until programmed
    std::uint8_t m_idr = 0;

    std::int64_t m_lastEdge = 0;
    bool m_stopped = false; // non-recycle: halted by a carry or borrow until reset or loaded
    int m_frozen = 0;       // range-limit: +1 held at the preset, -1 held at 0, until reversed
};

} // namespace tavix32
