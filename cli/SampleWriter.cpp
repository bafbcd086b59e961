#include "SampleWriter.h"

#include <cstdio>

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

class CsvWriter : public SampleWriter
{
public:
    explicit CsvWriter(std::ostream& out) : out_(out) {}
    void begin(const std::vector<int>& channels) override
    {
        out_ << "time_ms";
        for (int ch : channels)
            out_ << ",ch" << ch << "_count,ch" << ch << "_rpm";
        out_ << '\n' << std::flush;
    }
    void write(const Sample& sample) override
    {
        out_ << fixed(sample.timeMs, 3);
        for (const auto& c : sample.channels)
            out_ << ',' << c.count << ',' << fixed(c.rpm, 3);
        out_ << '\n' << std::flush;
    }

private:
    std::ostream& out_;
};

// JSON Lines: every line is a complete document, so a log cut short (or still growing) can be
// read up to its last line.
class JsonWriter : public SampleWriter
{
public:
    explicit JsonWriter(std::ostream& out) : out_(out) {}
    void begin(const std::vector<int>&) override {}
    void write(const Sample& sample) override
    {
        out_ << "{\"time_ms\":" << fixed(sample.timeMs, 3) << ",\"channels\":[";
        for (std::size_t i = 0; i < sample.channels.size(); ++i) {
            const auto& c = sample.channels[i];
            out_ << (i ? "," : "") << "{\"channel\":" << c.channel << ",\"count\":" << c.count
                 << ",\"rpm\":" << fixed(c.rpm, 3) << '}';
        }
        out_ << "]}\n" << std::flush;
    }

private:
    std::ostream& out_;
};

// A block per sample: the time, then a row per channel. On a terminal each block overwrites
// the one before; into a pipe or file the blocks follow each other, free of control codes.
class TableWriter : public SampleWriter
{
public:
    TableWriter(std::ostream& out, bool terminal) : out_(out), terminal_(terminal) {}
    void begin(const std::vector<int>& channels) override { lines_ = int(channels.size()) + 2; }
    void write(const Sample& sample) override
    {
        const char* endLine = terminal_ ? "\x1b[K\n" : "\n";
        if (terminal_ && written_)
            out_ << "\x1b[" << lines_ << 'A';
        else if (written_)
            out_ << '\n';
        char line[96];
        std::snprintf(line, sizeof line, "time %.1f ms", sample.timeMs);
        out_ << line << endLine;
        out_ << "channel        count          rpm" << endLine;
        for (const auto& c : sample.channels) {
            std::snprintf(line, sizeof line, "%7d %12d %12s", c.channel, int(c.count), fixed(c.rpm, 2).c_str());
            out_ << line << endLine;
        }
        out_ << std::flush;
        written_ = true;
    }

private:
    std::ostream& out_;
    bool terminal_;
    bool written_ = false;
    int lines_ = 0;
};

} // namespace

std::unique_ptr<SampleWriter> makeSampleWriter(const std::string& format, std::ostream& out, bool terminal)
{
    if (format == "table")
        return std::make_unique<TableWriter>(out, terminal);
    if (format == "csv")
        return std::make_unique<CsvWriter>(out);
    if (format == "json")
        return std::make_unique<JsonWriter>(out);
    return nullptr;
}
