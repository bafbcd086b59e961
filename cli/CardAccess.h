#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CounterChips.h"

// What kx-enc8's commands do to a card, whether they reach it on its ports (DirectCard) or
// through the card service (ServiceCard): each command is written once, against this.

// A failure while running (not the command line's fault): exit status 1.
class RunError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One reading of all eight counters.
struct CardReading
{
    std::array<std::int32_t, kxenc8::Channels> counts{};
    std::array<double, kxenc8::Channels> speeds{}; // rpm, when the source works them out
    double monoMs = 0;                             // the latch, on the monotonic clock
    double wallS = 0;                              // the latch, seconds since the epoch
    std::optional<std::uint64_t> seq;              // the service's sequence number
};

// The samples of a `read`: one every interval, none repeated and none skipped but where the
// source says so.
class ReadingStream
{
public:
    virtual ~ReadingStream() = default;
    // The next reading, waiting for it; empty when a stop was asked for meanwhile.
    virtual std::optional<CardReading> next() = 0;
};

class CardAccess
{
public:
    virtual ~CardAccess() = default;

    // Each call that writes throws RunError when the card does not answer afterwards (or the
    // service refuses), naming why.
    virtual void init(int multiplier) = 0;
    virtual void reset(const std::vector<int>& channels) = 0;
    virtual void preset(const std::vector<int>& channels, std::uint32_t value) = 0;
    // Both channels of each named channel's chip count with the multiplier afterwards.
    virtual void mode(const std::vector<int>& channels, int multiplier) = 0;
    virtual void setIndex(const std::vector<int>& channels, const IndexSetting& setting) = 0;
    // Clears the input-noise flag E of the channels. Returns an empty text when done, or why it
    // was not (the service lets only its control group change the card); throws when no card
    // answers.
    virtual std::string clearError(const std::vector<int>& channels) = 0;
    virtual CardProbe probe(int multiplier) = 0;

    // The flag registers of the channels, in their order (through the service: an error where
    // no card answers for them).
    virtual std::vector<std::uint8_t> flags(const std::vector<int>& channels) = 0;
    // The latest counts of the channels (the others read 0 on the ports). Throws RunError when
    // no card answers for them.
    virtual void requireAnswer(ChannelSet channels) = 0;
    virtual CardReading latest(ChannelSet channels) = 0;
};
