#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "CardAccess.h"
#include "Poller.h"
#include "SampleWriter.h"
#include "Tool.h"

namespace CLI {
class App;
}
class CommandLine;

// kx-enc8 read: the counters latched and read every interval, with their speeds, as rows of a
// table, CSV or JSON, on standard output or into a file; on the ports or through the card
// service.
struct ReadTyped
{
    std::vector<std::string> channelWords; // channel lists given as words
    std::string channels;                  // --channels, the same list
    bool channelsGiven = false;
    std::string interval = "100";
    std::string count;
    std::string resolution = "1000";
    std::string multiplier = "4";
    std::vector<std::string> presets; // --preset CH=HEX
    std::string format = "table";
    bool init = false;
    bool noInit = false; // the default since read stopped programming the card; still accepted
    std::string time = "ms";
    std::string duration; // seconds
    std::string output;   // FILE
    bool append = false;
};

struct ReadPlan
{
    std::vector<int> channels;
    int multiplier = 4;
    std::int64_t interval = 0;
    std::int64_t count = 0;      // 0: until interrupted
    std::int64_t durationMs = 0; // 0: no end by time
    TimeFormat time = TimeFormat::Ms;
    std::int64_t resolution = 0;
    Poller::Moduli moduli{};
};

void declareReadOptions(CLI::App& read, CommandLine& line, ReadTyped& typed);

// Reads what was typed; a value out of range throws UsageError. Through the card service
// (`throughService`) the speeds are the service's own, so the options they would take from
// (named in `given`, the options given as "--name") are refused.
ReadPlan checkReadOptions(const ReadTyped& typed, bool throughService,
                          const std::set<std::string>& given);

// Reads until the count or duration is reached or a stop is asked for: 0.
int runRead(ToolEnvironment& env, CardAccess& card, const ReadTyped& typed, const ReadPlan& plan);
