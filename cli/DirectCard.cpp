#include "DirectCard.h"

#include <chrono>
#include <utility>

#include "Arguments.h"
#include "KxEnc8Card.h"

DirectCard::DirectCard(std::uint16_t base,
                       std::function<double(std::chrono::steady_clock::time_point)> timeMs)
    : m_base(base), m_timeMs(std::move(timeMs))
{
}

// Nothing tells a write to an empty bus from one to a card: after writing, or before the first
// row of a reading, one flag-register read per chip decides, changing nothing on the card. Each
// chip that holds a channel the command used must answer.
void DirectCard::requireAnswer(ChannelSet channels)
{
    if (const std::string why =
            NoCardRefusal(hexText(m_base), AnsweringChips(m_base), ChipsOf(channels));
        !why.empty())
        throw RunError(why);
}

void DirectCard::init(int multiplier)
{
    InitCard(m_base, multiplier);
    requireAnswer(AllChannels);
}

void DirectCard::reset(const std::vector<int>& channels)
{
    for (int ch : channels)
        ResetCounter(kxenc8::dataPort(m_base, ch));
    requireAnswer(ChannelSetOf(channels));
}

void DirectCard::preset(const std::vector<int>& channels, std::uint32_t value)
{
    for (int ch : channels)
        WritePreset(kxenc8::dataPort(m_base, ch), value);
    requireAnswer(ChannelSetOf(channels));
}

void DirectCard::mode(const std::vector<int>& channels, int multiplier)
{
    // The command reaches both axes of a chip: one command per chip.
    std::array<bool, kxenc8::Chips> sent{};
    for (int ch : channels) {
        if (!std::exchange(sent[kxenc8::chipOf(ch)], true))
            SetMultiplier(kxenc8::dataPort(m_base, ch), multiplier);
    }
    requireAnswer(ChannelSetOf(channels));
}

void DirectCard::setIndex(const std::vector<int>& channels, const IndexSetting& setting)
{
    for (int ch : channels)
        SetIndex(kxenc8::dataPort(m_base, ch), setting);
    requireAnswer(ChannelSetOf(channels));
}

std::string DirectCard::clearError(const std::vector<int>& channels)
{
    for (int ch : channels)
        ClearErrorFlag(kxenc8::dataPort(m_base, ch));
    return {};
}

CardProbe DirectCard::probe(int multiplier)
{
    return ProbeCard(m_base, multiplier);
}

std::vector<std::uint8_t> DirectCard::flags(const std::vector<int>& channels)
{
    std::vector<std::uint8_t> out;
    for (int ch : channels)
        out.push_back(ReadFlags(kxenc8::dataPort(m_base, ch)));
    return out;
}

CardReading DirectCard::latest(ChannelSet channels)
{
    const CounterSample sample = ReadCounters(m_base, channels);
    CardReading reading;
    reading.counts = sample.counts;
    reading.monoMs = m_timeMs(sample.time);
    const auto wall = std::chrono::system_clock::now();
    const double ageMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sample.time)
            .count();
    reading.wallS = std::chrono::duration<double>(wall.time_since_epoch()).count() - ageMs / 1000;
    return reading;
}
