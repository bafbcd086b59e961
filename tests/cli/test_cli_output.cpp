// What `kx-enc8 read` prints: counts and speeds from scripted latch bytes, in each format (across
// the 24-bit wrap too), and the speed arithmetic.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <sstream>

#include "CounterChips.h"
#include "RecordingPort.h"
#include "SampleWriter.h"
#include "Tool.h"
#include "ToolRun.h"

namespace {

// Packs each count as three bytes, lowest first, dropping the top byte of the 32-bit value. For
// example -8388600 is 0x800008 in 24 bits and becomes 08 00 80. The cast to unsigned comes before
// the shift so that negative counts yield their two's complement bits.
std::vector<unsigned char> latchBytes(std::initializer_list<std::int32_t> counts)
{
    std::vector<unsigned char> bytes;
    for (std::int32_t c : counts)
        for (int shift : {0, 8, 16})
            bytes.push_back(static_cast<unsigned char>((std::uint32_t(c) >> shift) & 0xFF));
    return bytes;
}

// Channel 0 turns at 60 rpm (400 counts per 100 ms at 1000 lines x4); channel 1 crosses the
// 24-bit wrap up, stands, then crosses it back down.
struct Expected
{
    double timeMs;
    std::int32_t count0;
    double rpm0;
    std::int32_t count1;
    double rpm1;
};
// Speed is counts / 4000 per turn, scaled to a minute. Channel 0 makes 400 / 4000 = 0.1 turn in
// 100 ms, so 60 rpm. Channel 1 goes from 8388600 to -8388600, a raw difference of -16777200;
// adding 2^24 = 16777216 leaves 16 counts up, so 2.4 rpm. The way back gives -2.4.
const Expected expected[] = {
    {100, 400, 60, -8388600, 2.4},
    {200, 800, 60, -8388600, 0},
    {300, 1200, 60, 8388600, -2.4},
};

class CliOutput : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RecordingPort::Reset();
        RecordingPort::AnswerAsCard({});
        // Four readings serve three rows: the first is only the baseline from which the first
        // row's speed is taken. That is why 0 and 8388600 do not appear at the start of the
        // expected table. The interval of 100 ms in read() and these counts must change together
        // with that table.
        RecordingPort::ScriptRead(0x300, latchBytes({0, 400, 800, 1200}));
        RecordingPort::ScriptRead(0x302, latchBytes({8388600, -8388600, -8388600, 8388600}));
    }
    void TearDown() override { RecordingPort::Reset(); }

    ToolRun read(const char* format, bool terminal = false)
    {
        return runTool({"read", "--no-init", "-c", "0,1", "-n", "3", "-i", "100", "-f", format},
                       terminal);
    }
};

TEST_F(CliOutput, CsvHasAHeaderAndOneRowPerSample)
{
    const ToolRun run = read("csv");
    ASSERT_EQ(run.status, 0) << run.err;
    const QStringList lines = QString::fromStdString(run.out).split('\n', Qt::SkipEmptyParts);
    // An ASSERT, because the loop below indexes up to lines[3]. The split drops the empty piece
    // after the final newline, leaving the header and three rows.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], "time_ms,ch0_count,ch0_rpm,ch1_count,ch1_rpm");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const QStringList f = lines[i + 1].split(',');
        ASSERT_EQ(f.size(), 5);
        EXPECT_DOUBLE_EQ(f[0].toDouble(), expected[i].timeMs);
        EXPECT_EQ(f[1].toInt(), expected[i].count0);
        EXPECT_NEAR(f[2].toDouble(), expected[i].rpm0, 1e-3);
        EXPECT_EQ(f[3].toInt(), expected[i].count1);
        EXPECT_NEAR(f[4].toDouble(), expected[i].rpm1, 1e-3);
    }
}

TEST_F(CliOutput, JsonIsOneDocumentPerLine)
{
    const ToolRun run = read("json");
    ASSERT_EQ(run.status, 0) << run.err;
    const QStringList lines = QString::fromStdString(run.out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        QJsonParseError error;
        // Each line is parsed by itself, so a document spread over several lines, or two on one
        // line, would set the error checked next.
        const QJsonObject sample = QJsonDocument::fromJson(lines[i].toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[i].toStdString();
        EXPECT_DOUBLE_EQ(sample["time_ms"].toDouble(), expected[i].timeMs);
        const QJsonArray channels = sample["channels"].toArray();
        ASSERT_EQ(channels.size(), 2);
        EXPECT_EQ(channels[0]["channel"].toInt(), 0);
        EXPECT_EQ(channels[0]["count"].toInt(), expected[i].count0);
        EXPECT_NEAR(channels[0]["rpm"].toDouble(), expected[i].rpm0, 1e-3);
        EXPECT_EQ(channels[1]["channel"].toInt(), 1);
        EXPECT_EQ(channels[1]["count"].toInt(), expected[i].count1);
        EXPECT_NEAR(channels[1]["rpm"].toDouble(), expected[i].rpm1, 1e-3);
    }
}

TEST_F(CliOutput, TableRedrawsInPlaceOnlyOnATerminal)
{
    const ToolRun piped = read("table");
    ASSERT_EQ(piped.status, 0);
    EXPECT_EQ(piped.out.find('\x1b'), std::string::npos);
    // Compared whole because spacing is part of the format: columns of 7, 13 and 13 characters,
    // right-aligned, with a blank line between blocks but none after the last.
    EXPECT_EQ(piped.out, "time 100.0 ms\n"
                         "channel        count          rpm\n"
                         "      0          400        60.00\n"
                         "      1     -8388600         2.40\n"
                         "\n"
                         "time 200.0 ms\n"
                         "channel        count          rpm\n"
                         "      0          800        60.00\n"
                         "      1     -8388600         0.00\n"
                         "\n"
                         "time 300.0 ms\n"
                         "channel        count          rpm\n"
                         "      0         1200        60.00\n"
                         "      1      8388600        -2.40\n");

    // The fixture runs SetUp once per test, and the piped run has already read the scripted
    // latches. Scripting them again gives the second run the same four readings.
    SetUp();
    const ToolRun terminal = read("table", true);
    ASSERT_EQ(terminal.status, 0);
    // Each later block first moves the cursor up over the four lines of the one before, and
    // every line clears what a longer line left behind.
    std::size_t ups = 0;
    for (auto at = terminal.out.find("\x1b[4A"); at != std::string::npos;
         at = terminal.out.find("\x1b[4A", at + 1))
        ++ups;
    // Three blocks need two moves up, as the first has nothing above it to overwrite. The four
    // lines are the time, the heading and one per channel.
    EXPECT_EQ(ups, 2u);
    EXPECT_NE(terminal.out.find("      1      8388600        -2.40\x1b[K\n"), std::string::npos);
}

TEST_F(CliOutput, AnInterruptEndsTheRunAfterTheCurrentLine)
{
    // The stop arrives during the third wait: two whole rows, status 0, nothing half written.
    const ToolRun run = runTool({"read", "--no-init", "-c", "0,1", "-i", "100", "-f", "csv"}, false,
                                [](int waits) { return waits >= 3; });
    // No -n is given, so the stop request is what ends this run, and it must still count as
    // success.
    EXPECT_EQ(run.status, 0);
    // The header plus the two rows finished before the third wait.
    EXPECT_EQ(QString::fromStdString(run.out).split('\n', Qt::SkipEmptyParts).size(), 3);
    EXPECT_EQ(run.out.back(), '\n');
}

TEST_F(CliOutput, APresetGivenMakesTheWrapToZeroOneStep)
{
    // Channel 4 at 60 rpm (400 counts per 100 ms) on a counter with preset F9F: it runs 0 to
    // 3999, so 3800 to 200 is 400 counts up, and 200 to 3800 backwards is 400 down.
    struct Row
    {
        std::initializer_list<const char*> preset;
        std::initializer_list<std::int32_t> counts;
        double rpm;
    };
    // With preset F9F the circle has 4000 counts: 200 - 3800 = -3600, and adding 4000 gives 400
    // up, so 60 rpm. Without a preset the -3600 stands, and -3600 / 4000 of a turn in 100 ms is
    // -540 rpm. The "3-5" row reaches channel 4 through a range.
    const Row rows[] = {
        {{}, {3800, 200}, -540}, // taken as 24 bits: the wrong way round
        {{"--preset", "4=F9F"}, {3800, 200}, 60},
        {{"-p", "3-5=F9F"}, {3800, 200}, 60},
        {{"-p", "4=F9F"}, {200, 3800}, -60},
        {{"-p", "4=F9F"}, {1000, 1400}, 60},            // away from the wrap, as before
        {{"-p", "4=FFFFFF"}, {8388600, -8388600}, 2.4}, // the largest preset: the 24-bit circle
    };
    for (const Row& row : rows) {
        RecordingPort::Reset();
        RecordingPort::AnswerAsCard({});
        RecordingPort::ScriptRead(0x308, latchBytes(row.counts));
        // The arguments are built by hand because their number varies with the preset. No -i is
        // passed, so the expected speeds also depend on the tool's default interval being 100 ms.
        std::vector<const char*> args{"kx-enc8", "read", "-c", "4", "-n", "1", "-f", "csv"};
        args.insert(args.end(), row.preset.begin(), row.preset.end());
        // The second preset element is the value, such as "4=F9F"; the size test keeps the empty
        // list of the first row from being read past its end.
        SCOPED_TRACE(row.preset.size() ? *(row.preset.begin() + 1) : "no preset");
        std::ostringstream out, err;
        // A simulated clock: sleeping jumps straight to the deadline, so the elapsed time is exact
        // and the test does not really wait. The lambdas hold it by reference, so it must outlive
        // the run.
        double now = 0;
        ToolEnvironment env{.out = out,
                            .err = err,
                            .outIsTerminal = false,
                            .clockMs = [&] { return now; },
                            .timeMs = {},
                            .sleepUntil = [&](double deadline) { now = deadline; },
                            .stopRequested = {},
                            .checkBase = {}};
        ASSERT_EQ(RunTool(int(args.size()), args.data(), env), 0) << err.str();
        const QStringList lines = QString::fromStdString(out.str()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 2);
        // Fields are time, count and rpm, so index 2 is the speed of the single channel.
        EXPECT_NEAR(lines[1].split(',')[2].toDouble(), row.rpm, 1e-3) << lines[1].toStdString();
    }
}

TEST(CliSpeed, IsSignedRevolutionsPerMinuteOverTheElapsedTime)
{
    // 50 / 4000 of a turn in 100 ms is 0.125 turns a second, or 7.5 rpm.
    EXPECT_DOUBLE_EQ(SpeedRpm(50, 4000, 100), 7.5);
    EXPECT_DOUBLE_EQ(SpeedRpm(-50, 4000, 50), -15);
    // No elapsed time yields zero instead of a division by zero.
    EXPECT_EQ(SpeedRpm(50, 4000, 0), 0);
}

} // namespace

namespace {

// The wall clock of a row, as --time epoch and iso give it: in UTC to the microsecond, rounded
// once (a fraction that rounds up to the next second carries into it).
TEST(CliRowTime, EpochAndIsoTextsOfOneInstant)
{
    struct Case
    {
        const char* name;
        double epochS;
        const char* iso;
    };
    // In the third case .9999996 s is 999999.6 microseconds, which rounds to a full second and
    // must move 10 to 11 instead of printing a seven-digit fraction. A double near 1.8e9 still
    // resolves about 0.24 microseconds, enough for the six decimals expected here.
    const Case cases[] = {
        {"the_epoch", 0, "1970-01-01T00:00:00.000000Z"},
        {"microseconds", 1799069110.065943, "2027-01-04T13:25:10.065943Z"},
        {"rounds_into_the_next_second", 1799069110.9999996, "2027-01-04T13:25:11.000000Z"},
        {"leap_day", 1709164800.5, "2024-02-29T00:00:00.500000Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isoTime(c.epochS), c.iso);
    }
    // The two times differ on purpose, so the text shows which one a format took: 100.000 for Ms,
    // the wall clock for Epoch and Iso. Channel 3 as the only entry shows that output uses the
    // channel's number, not its position.
    Sample sample;
    sample.timeMs = 100;
    sample.wallS = 1799069110.065943;
    sample.seq = 42;
    sample.channels = {{3, -5, 1.5}};
    const struct
    {
        const char* format;
        // As the rows show, the first flag adds the sequence number and the second the CSV header
        // line, which the last row goes without.
        RowStyle style;
        const char* text;
    } rows[] = {
        {"json",
         {TimeFormat::Epoch, true, true},
         "{\"seq\":42,\"time\":1799069110.065943,\"channels\":[{\"channel\":3,\"count\":-5,\"rpm\":"
         "1.500}]}\n"},
        {"json",
         {TimeFormat::Iso, false, true},
         "{\"time\":\"2027-01-04T13:25:10.065943Z\",\"channels\":[{\"channel\":3,\"count\":-5,"
         "\"rpm\":1.500}]}\n"},
        {"csv",
         {TimeFormat::Ms, true, true},
         "seq,time_ms,ch3_count,ch3_rpm\n42,100.000,-5,1.500\n"},
        {"csv", {TimeFormat::Epoch, false, false}, "1799069110.065943,-5,1.500\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::ostringstream out;
        auto writer = makeSampleWriter(row.format, out, false, row.style);
        // The channel list comes first because the CSV header is built from it, before any sample
        // is known.
        writer->begin({3});
        writer->write(sample);
        EXPECT_EQ(out.str(), row.text);
    }
}

} // namespace
