#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "CounterChip.h"
#include "KxEnc8Card.h"
#include "SimulatedEncoder.h"

namespace tavix32 {

// A KX-ENC8 at its factory base with an encoder on each of its eight channels: four LS7266R1
// chips on ports base + 0 to base + 15 (chip k at base + 4k; data port base + 2 x channel,
// control port the next one) and a write-only register at base + 0x14. Every other port is
// empty bus: reads give 0xFF and writes vanish.
//
// Nothing runs in the background. The encoders' angles follow from the clock, and each access
// first brings the counters it touches up to the present.
class SimulatedCard
{
public:
    static constexpr std::uint16_t Base = kxenc8::DefaultBase;
    static constexpr int Channels = kxenc8::Channels;
    using Clock = std::function<double()>; // seconds; only differences matter

    // What a port of the card is: one channel's data or control port, the board register, or
    // nothing the card decodes.
    struct DecodedPort
    {
        enum Kind
        {
            Data,
            Control,
            Board,
            None
        } kind;
        int channel; // of a data or control port
    };
    static constexpr DecodedPort decode(std::uint16_t port)
    {
        const auto offset = static_cast<std::uint16_t>(port - Base);
        if (offset < kxenc8::CounterPortCount)
            return {(offset & 1) == 0 ? DecodedPort::Data : DecodedPort::Control, offset / 2};
        return {offset == kxenc8::BoardRegisterOffset ? DecodedPort::Board : DecodedPort::None, 0};
    }
    using Encoders = std::array<SimulatedEncoder, Channels>;

    // The demo's encoders: distinct steady speeds (one at rest, one slow, two above 50 rpm,
    // one turning backwards) and one swinging back and forth through 0.
    static const Encoders& DemoEncoders();

    // An empty clock means the monotonic system clock.
    explicit SimulatedCard(Clock clock = {}, const Encoders& encoders = DemoEncoders());

    // Changes the time source. Counters carry on from the encoder angles at the new clock's
    // present; the jump between the two clocks is not counted.
    void setClock(Clock clock);

    // The card's whole state in plain fixed-size fields (see CounterAxis::State): what a card
    // shared by several programs keeps between their accesses.
    struct State
    {
        std::array<CounterAxis::State, kxenc8::Channels> axes;
        std::array<SimulatedEncoder, kxenc8::Channels> encoders;
        std::uint8_t boardRegister;
    };
    State state() const;
    static bool valid(const State& state);
    // Takes the state over when every field is in range; otherwise leaves the card as it was.
    bool restore(const State& state);

    // One channel's part of the state (its axis and its shaft), and the board register: what
    // one port access can reach, so that a card kept elsewhere need not move the whole of it.
    // restoreChannel takes the part over when it is valid, as restore does.
    void channelState(int channel, CounterAxis::State& axis, SimulatedEncoder& encoder) const;
    bool restoreChannel(int channel, const CounterAxis::State& axis,
                        const SimulatedEncoder& encoder);
    void restoreBoardRegister(std::uint8_t value) { m_boardRegister = value; }

    // Gives a channel's shaft a new motion from now on. Its counter carries on from where it
    // stands: the change of motion is no jump of the shaft.
    void setEncoder(int channel, const SimulatedEncoder& encoder);

    std::uint8_t read(std::uint16_t port);
    void write(std::uint16_t port, std::uint8_t value);

    // For inspection.
    const CounterChip& chip(int k) const { return m_chips[k]; }
    const SimulatedEncoder& encoder(int channel) const { return m_encoders[channel]; }
    std::uint8_t boardRegister() const { return m_boardRegister; }

private:
    // Brings one axis (channel) up to `seconds`.
    void advance(int channel, double seconds);
    // Starts every axis counting from its encoder's present angle.
    void anchorAll();

    Clock m_clock;
    Encoders m_encoders;
    std::array<CounterChip, kxenc8::Chips> m_chips;
    std::uint8_t m_boardRegister = 0;
};

} // namespace tavix32
