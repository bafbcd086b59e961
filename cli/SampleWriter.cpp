/*
 * Turns samples into text on a stream, as a table, CSV or JSON Lines. The factory at the end picks
 * the writer by the format's name; the caller then calls begin once and write for each sample, and
 * a write ends with a flush. The writers share the number and time formatting, so a value is
 * rounded the same way in CSV and JSON. Each writer keeps a reference to the stream, which must
 * outlive it, and its own copy of the row style.
 */
#include "SampleWriter.h"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// The row's time as csv and json give it (json quotes the ISO text).
std::string timeValue(const Sample& sample, TimeFormat time, bool quoted)
{
    switch (time) {
    case TimeFormat::Ms:
        return fixedText(sample.timeMs, 3);
    case TimeFormat::Epoch:
        return fixedText(sample.wallS, 6);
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
    CsvWriter(std::ostream& out, const RowStyle& style) : m_out(out), m_style(style) {}
    void begin(const std::vector<int>& channels) override
    {
        if (!m_style.header)
            return;
        m_out << (m_style.seq ? "seq," : "") << timeName(m_style.time);
        // Two columns per channel, in the order given here: channels 0 and 3 give
        // "time_ms,ch0_count,ch0_rpm,ch3_count,ch3_rpm". The rows follow the order of the sample's
        // own list, so the two must agree.
        for (int ch : channels)
            m_out << ",ch" << ch << "_count,ch" << ch << "_rpm";
        m_out << '\n' << std::flush;
    }
    void write(const Sample& sample) override
    {
        // A sample without a sequence number still fills the column, with 0, so the rows keep the
        // header's width.
        if (m_style.seq)
            m_out << sample.seq.value_or(0) << ',';
        m_out << timeValue(sample, m_style.time, false);
        for (const auto& c : sample.channels)
            m_out << ',' << c.count << ',' << fixedText(c.rpm, 3);
        m_out << '\n' << std::flush;
    }

private:
    std::ostream& m_out;
    RowStyle m_style;
};

// JSON Lines: every line is a complete document, so a log cut short (or still growing) can be
// read up to its last line.
class JsonWriter : public SampleWriter
{
public:
    JsonWriter(std::ostream& out, const RowStyle& style) : m_out(out), m_style(style) {}
    void begin(const std::vector<int>&) override {}
    void write(const Sample& sample) override
    {
        m_out << '{';
        if (m_style.seq)
            m_out << "\"seq\":" << sample.seq.value_or(0) << ',';
        m_out << '"' << timeName(m_style.time) << "\":" << timeValue(sample, m_style.time, true)
              << ",\"channels\":[";
        for (std::size_t i = 0; i < sample.channels.size(); ++i) {
            const auto& c = sample.channels[i];
            m_out << (i ? "," : "") << "{\"channel\":" << c.channel << ",\"count\":" << c.count
                  << ",\"rpm\":" << fixedText(c.rpm, 3) << '}';
        }
        m_out << "]}\n" << std::flush;
    }

private:
    std::ostream& m_out;
    RowStyle m_style;
};

// A block per sample: the time, then a row per channel. On a terminal each block overwrites
// the one before; into a pipe or file the blocks follow each other, free of control codes.
class TableWriter : public SampleWriter
{
public:
    TableWriter(std::ostream& out, bool terminal, const RowStyle& style)
        : m_out(out), m_terminal(terminal), m_style(style)
    {
    }
    // The height of one block: the time line, the heading and a row per channel, so 4 for two
    // channels. The redraw moves the cursor up by this much, so it must match the lines that write
    // puts out.
    void begin(const std::vector<int>& channels) override { m_lines = int(channels.size()) + 2; }
    void write(const Sample& sample) override
    {
        // The escape clears from the cursor to the line's end, so a shorter text leaves nothing of
        // the longer one it overwrites.
        const char* endLine = m_terminal ? "\x1b[K\n" : "\n";
        // The first block has nothing above it to overwrite, so the cursor moves up only from the
        // second on. Off a terminal, a blank line parts the blocks instead.
        if (m_terminal && m_written)
            m_out << "\x1b[" << m_lines << 'A';
        else if (m_written)
            m_out << '\n';
        char line[96];
        switch (m_style.time) {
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
        m_out << line;
        if (m_style.seq)
            m_out << "  seq " << sample.seq.value_or(0);
        m_out << endLine;
        m_out << "channel        count          rpm" << endLine;
        for (const auto& c : sample.channels) {
            std::snprintf(line, sizeof line, "%7d %12d %12s", c.channel, int(c.count),
                          fixedText(c.rpm, 2).c_str());
            m_out << line << endLine;
        }
        m_out << std::flush;
        m_written = true;
    }

private:
    std::ostream& m_out;
    bool m_terminal;
    RowStyle m_style;
    bool m_written = false;
    int m_lines = 0;
};

} // namespace

std::string fixedText(double value, int decimals)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    std::string s = text;
    // Only a text made up of nothing but zeros, point and sign loses its minus: -0.0004 to 3
    // places prints as "-0.000" and becomes "0.000", while "-0.001" keeps its sign.
    if (s.find_first_not_of("-0.") == std::string::npos && s[0] == '-')
        s.erase(0, 1);
    return s;
}

std::string isoTime(double epochS)
{
    // Whole microseconds first, so 59.9999996 s is the next second and not "60.000000".
    const auto us = static_cast<long long>(std::llround(epochS * 1e6));
    // Rounds down for times before the epoch too, as plain division would round towards zero and
    // leave a negative fraction: -1 us gives second -1 and fraction 999999.
    const time_t seconds = static_cast<time_t>(us >= 0 ? us / 1000000 : (us - 999999) / 1000000);
    const long long fraction = us - static_cast<long long>(seconds) * 1000000;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Written over the terminating zero that strftime left at n, with six digits padded by zeros,
    // so 42 us reads ".000042Z".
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
