#pragma once

#include <cstdint>
#include <memory>
#include <optional>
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
    double timeMs = 0;                // monotonic, from the start of the run
    double wallS = 0;                 // the same instant, seconds since the epoch
    std::optional<std::uint64_t> seq; // the card service's sequence number
    std::vector<ChannelReading> channels;
};

// How a row gives its time: milliseconds since the start ("time_ms"), or the wall clock as
// seconds since the epoch or as an ISO 8601 text in UTC ("time").
enum class TimeFormat
{
    Ms,
    Epoch,
    Iso
};

// A number with `decimals` places, written with printf in the C locale the tool runs in (a
// decimal point whatever the user's language, as csv and json readers expect), and no "-0.000"
// for a value that rounds to nothing.
std::string fixedText(double value, int decimals);

// The ISO 8601 text of a wall-clock time, to the microsecond, in UTC: 2027-01-04T13:17:39.123456Z.
std::string isoTime(double epochS);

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
struct RowStyle
{
    TimeFormat time = TimeFormat::Ms;
    bool seq = false;   // each row starts with the sample's seq (rows from the card service)
    bool header = true; // csv's header line; a file appended to has it already
};
std::unique_ptr<SampleWriter> makeSampleWriter(const std::string& format, std::ostream& out,
                                               bool terminal, const RowStyle& style = {});
