#include "SimulatedCard.h"

#include <chrono>

namespace tavix32 {

namespace {

// Lines per second for a speed in revolutions per minute.
constexpr double rpm(double revolutionsPerMinute)
{
    return revolutionsPerMinute * SimulatedEncoder::LinesPerRevolution / 60.0;
}

SimulatedCard::Clock steadyClock()
{
    const auto start = std::chrono::steady_clock::now();
    return [start] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
}

} // namespace

const SimulatedCard::Encoders& SimulatedCard::DemoEncoders()
{
    static const Encoders encoders{{
        {rpm(30), 0, 1},  // 0: steady
        {rpm(75), 0, 1},  // 1: above the demo's 50 rpm full scale
        {0, 1500, 8},     // 2: swings 1.5 turns either side of 0 every 8 s (peaks near 71 rpm)
        {0, 0, 1},        // 3: at rest
        {rpm(3), 0, 1},   // 4: slow
        {rpm(120), 0, 1}, // 5: fast
        {rpm(-12), 0, 1}, // 6: backwards, counts below 0
        {rpm(45), 0, 1},  // 7: just under full scale
    }};
    return encoders;
}

SimulatedCard::SimulatedCard(Clock clock, const Encoders& encoders)
    : m_clock(clock ? std::move(clock) : steadyClock()), m_encoders(encoders)
{
    anchorAll();
}

void SimulatedCard::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : steadyClock();
    anchorAll();
}

void SimulatedCard::anchorAll()
{
    const double now = m_clock();
    for (int channel = 0; channel < Channels; ++channel)
        m_chips[channel / 2].axis(channel % 2).anchorAt(m_encoders[channel].edge(now));
}

SimulatedCard::State SimulatedCard::state() const
{
    State s{};
    for (int channel = 0; channel < kxenc8::Channels; ++channel)
        channelState(channel, s.axes[channel], s.encoders[channel]);
    s.boardRegister = m_boardRegister;
    return s;
}

void SimulatedCard::channelState(int channel, CounterAxis::State& axis,
                                 SimulatedEncoder& encoder) const
{
    axis = m_chips[kxenc8::chipOf(channel)].axis(channel % 2).state();
    encoder = m_encoders[channel];
}

bool SimulatedCard::restoreChannel(int channel, const CounterAxis::State& axis,
                                   const SimulatedEncoder& encoder)
{
    if (!encoder.valid() || !m_chips[kxenc8::chipOf(channel)].axis(channel % 2).restore(axis))
        return false;
    m_encoders[channel] = encoder;
    return true;
}

bool SimulatedCard::valid(const State& s)
{
    for (int channel = 0; channel < kxenc8::Channels; ++channel) {
        if (!CounterAxis::valid(s.axes[channel]) || !s.encoders[channel].valid())
            return false;
    }
    return true;
}

bool SimulatedCard::restore(const State& s)
{
    if (!valid(s))
        return false;
    for (int channel = 0; channel < kxenc8::Channels; ++channel)
        m_chips[kxenc8::chipOf(channel)].axis(channel % 2).restore(s.axes[channel]);
    m_encoders = s.encoders;
    m_boardRegister = s.boardRegister;
    return true;
}

void SimulatedCard::setEncoder(int channel, const SimulatedEncoder& encoder)
{
    const double now = m_clock();
    advance(channel, now);
    m_encoders[channel] = encoder;
    m_chips[kxenc8::chipOf(channel)].axis(channel % 2).anchorAt(encoder.edge(now));
}

void SimulatedCard::advance(int channel, double seconds)
{
    m_chips[channel / 2]
        .axis(channel % 2)
        .advanceTo(m_encoders[channel].edge(seconds), m_encoders[channel].inputs());
}

std::uint8_t SimulatedCard::read(std::uint16_t port)
{
    const DecodedPort decoded = decode(port);
    if (decoded.kind == DecodedPort::Board || decoded.kind == DecodedPort::None)
        return 0xFF; // the board register is write-only; the rest is not decoded
    const int channel = decoded.channel;
    CounterAxis& axis = m_chips[channel / 2].axis(channel % 2);
    if (decoded.kind == DecodedPort::Data)
        return axis.readData(); // the latch holds still between latch commands
    advance(channel, m_clock());
    return axis.flagsRead(m_encoders[channel].inputs());
}

void SimulatedCard::write(std::uint16_t port, std::uint8_t value)
{
    const DecodedPort decoded = decode(port);
    if (decoded.kind == DecodedPort::Board) {
        m_boardRegister = value;
        return;
    }
    if (decoded.kind == DecodedPort::None)
        return;
    const int channel = decoded.channel;
    const int chip = channel / 2;
    const double now = m_clock();
    if (decoded.kind == DecodedPort::Data) {
        // A new preset changes where the count wraps: count up to now under the old one.
        advance(channel, now);
        m_chips[chip].axis(channel % 2).writeData(value);
        return;
    }
    // Commands can stop, reset, latch or re-mode the counter: count up to now first, on both
    // axes when bit 7 sends the command to both.
    if (value & 0x80) {
        advance(2 * chip, now);
        advance(2 * chip + 1, now);
    } else {
        advance(channel, now);
    }
    m_chips[chip].writeControl(channel % 2, value);
}

} // namespace tavix32
