#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// One line of `kx-enc8 read`: when it was taken and what each chosen channel showed.
struct ChannelReading
{
    int channel = 0;
    std::int32_t count = 0;
    double rpm = 0;
};

struct Sample
{
    double timeMs = 0; // monotonic, from the start of the run
    std::vector<ChannelReading> channels;
};

// Writes samples in one of the output formats, flushing after each so a pipe or a log file
// sees every sample as it is taken.
class SampleWriter
{
public:
    virtual ~SampleWriter() = default;
    // Called once before the first sample, with the channels every sample carries.
    virtual void begin(const std::vector<int>& channels) = 0;
    virtual void write(const Sample& sample) = 0;
};

// The formats by name: "table" (redrawn in place when `terminal`, plain lines otherwise),
// "csv" (a header, then one row per sample) and "json" (one JSON object per line). Any other
// name gives nullptr.
std::unique_ptr<SampleWriter> makeSampleWriter(const std::string& format, std::ostream& out, bool terminal);
