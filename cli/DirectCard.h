#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "CardAccess.h"
#include "Poller.h"

// The card on its ports, through the chip library: after every write, one flag-register read per
// chip tells a card from the empty bus.
class DirectCard : public CardAccess
{
public:
    // timeMs: a latch time on the monotonic clock in milliseconds.
    DirectCard(std::uint16_t base,
               std::function<double(std::chrono::steady_clock::time_point)> timeMs);

    void init(int multiplier) override;
    void reset(const std::vector<int>& channels) override;
    void preset(const std::vector<int>& channels, std::uint32_t value) override;
    void mode(const std::vector<int>& channels, int multiplier) override;
    void setIndex(const std::vector<int>& channels, const IndexSetting& setting) override;
    std::string clearError(const std::vector<int>& channels) override;
    CardProbe probe(int multiplier) override;
    std::vector<std::uint8_t> flags(const std::vector<int>& channels) override;
    void requireAnswer(ChannelSet channels) override;
    CardReading latest(ChannelSet channels) override;

    double timeMs(std::chrono::steady_clock::time_point t) const { return m_timeMs(t); }
    std::uint16_t base() const { return m_base; }

private:
    std::uint16_t m_base;
    std::function<double(std::chrono::steady_clock::time_point)> m_timeMs;
};
