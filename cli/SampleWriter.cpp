#include "SampleWriter.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Numbers are written with printf in the C locale the tool runs in: a decimal point whatever
// the user's language, as csv and json readers expect.
std::string fixed(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // No "-0.000" for a speed that rounds to nothing.
    std::string s = text;
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-')
        s.erase(0, 1);
    return s;
}

// The row's time as csv and json give it (json quotes the ISO text).
std::string timeValue(const Sample& sample, TimeFormat time, bool quoted)
{
    switch (time) {
    case TimeFormat::Ms:
        return fixed(sample.timeMs, 3);
    case TimeFormat::Epoch:
        return fixed(sample.wallS, 6);
    case TimeFormat::Iso:
        return quoted ? "\"" + isoTime(sample.wallS) + "\"" : isoTime(sample.wallS);
    }
    return {};
}

const char* timeName(TimeFormat time)
{
    return time == TimeFormat::Ms ? "time_ms" : "time";
}

class CsvWriter : public SampleWriter
{
public:
    CsvWriter(std::ostream& out, const RowStyle& style) : out_(out), style_(style) {}
    void begin(const std::vector<int>& channels) override
    {
        if (!style_.header)
            return;
        out_ << (style_.seq ? "seq," : "") << timeName(style_.time);
        for (int ch : channels)
            out_ << ",ch" << ch << "_count,ch" << ch << "_rpm";
        out_ << '\n' << std::flush;
    }
    void write(const Sample& sample) override
    {
        if (style_.seq)
            out_ << sample.seq.value_or(0) << ',';
        out_ << timeValue(sample, style_.time, false);
        for (const auto& c : sample.channels)
            out_ << ',' << c.count << ',' << fixed(c.rpm, 3);
        out_ << '\n' << std::flush;
    }

private:
    std::ostream& out_;
    RowStyle style_;
};

// JSON Lines: every line is a complete document, so a log cut short (or still growing) can be
// read up to its last line.
class JsonWriter : public SampleWriter
{
public:
    JsonWriter(std::ostream& out, const RowStyle& style) : out_(out), style_(style) {}
    void begin(const std::vector<int>&) override {}
    void write(const Sample& sample) override
    {
        out_ << '{';
        if (style_.seq)
            out_ << "\"seq\":" << sample.seq.value_or(0) << ',';
        out_ << '"' << timeName(style_.time) << "\":" << timeValue(sample, style_.time, true)
             << ",\"channels\":[";
        for (std::size_t i = 0; i < sample.channels.size(); ++i) {
            const auto& c = sample.channels[i];
            out_ << (i ? "," : "") << "{\"channel\":" << c.channel << ",\"count\":" << c.count
                 << ",\"rpm\":" << fixed(c.rpm, 3) << '}';
        }
        out_ << "]}\n" << std::flush;
    }

private:
    std::ostream& out_;
    RowStyle style_;
};

// A block per sample: the time, then a row per channel. On a terminal each block overwrites
// the one before; into a pipe or file the blocks follow each other, free of control codes.
class TableWriter : public SampleWriter
{
public:
    TableWriter(std::ostream& out, bool terminal, const RowStyle& style)
        : out_(out), terminal_(terminal), style_(style)
    {
    }
    void begin(const std::vector<int>& channels) override { lines_ = int(channels.size()) + 2; }
    void write(const Sample& sample) override
    {
        const char* endLine = terminal_ ? "\x1b[K\n" : "\n";
        if (terminal_ && written_)
            out_ << "\x1b[" << lines_ << 'A';
        else if (written_)
            out_ << '\n';
        char line[96];
        switch (style_.time) {
        case TimeFormat::Ms:
            std::snprintf(line, sizeof line, "time %.1f ms", sample.timeMs);
            break;
        case TimeFormat::Epoch:
            std::snprintf(line, sizeof line, "time %.6f s", sample.wallS);
            break;
        case TimeFormat::Iso:
            std::snprintf(line, sizeof line, "time %s", isoTime(sample.wallS).c_str());
            break;
        }
        out_ << line;
        if (style_.seq)
            out_ << "  seq " << sample.seq.value_or(0);
        out_ << endLine;
        out_ << "channel        count          rpm" << endLine;
        for (const auto& c : sample.channels) {
            std::snprintf(line, sizeof line, "%7d %12d %12s", c.channel, int(c.count),
                          fixed(c.rpm, 2).c_str());
            out_ << line << endLine;
        }
        out_ << std::flush;
        written_ = true;
    }

private:
    std::ostream& out_;
    bool terminal_;
    RowStyle style_;
    bool written_ = false;
    int lines_ = 0;
};

} // namespace

std::string isoTime(double epochS)
{
    // Whole microseconds first, so 59.9999996 s is the next second and not "60.000000".
    const auto us = static_cast<long long>(std::llround(epochS * 1e6));
    const time_t seconds = static_cast<time_t>(us >= 0 ? us / 1000000 : (us - 999999) / 1000000);
    const long long fraction = us - static_cast<long long>(seconds) * 1000000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%06lldZ", fraction);
    return text;
}

std::unique_ptr<SampleWriter> makeSampleWriter(const std::string& format, std::ostream& out,
                                               bool terminal, const RowStyle& style)
{
    if (format == "table")
        return std::make_unique<TableWriter>(out, terminal, style);
    if (format == "csv")
        return std::make_unique<CsvWriter>(out, style);
    if (format == "json")
        return std::make_unique<JsonWriter>(out, style);
    return nullptr;
}
