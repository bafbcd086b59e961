// kx-enc8 read against the simulated card library, on the real monotonic clock: the counts move
// at the speeds of the simulated encoders.

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <sstream>
#include <thread>

#include "Tool.h"

namespace {

double steadyMs(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

double nowMs()
{
    return steadyMs(std::chrono::steady_clock::now());
}

// Runs one command line in-process, on the real clock.
int run(std::initializer_list<const char*> args, std::string* out = nullptr,
        std::string* err = nullptr)
{
    std::vector<const char*> argv{"kx-enc8"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::ostringstream o, e;
    ToolEnvironment env{
        .out = o,
        .err = e,
        .outIsTerminal = false,
        .clockMs = nowMs,
        .timeMs = steadyMs,
        .sleepUntil =
            [](double deadline) {
                std::this_thread::sleep_for(
                    std::chrono::duration<double, std::milli>(std::max(0.0, deadline - nowMs())));
            },
        .stopRequested = {},
        .checkBase = {},
    };
    const int status = RunTool(int(argv.size()), argv.data(), env);
    if (out)
        *out = o.str();
    if (err)
        *err = e.str();
    return status;
}

TEST(CliSimulatedCard, ReadShowsTheEncodersSpeeds)
{
    std::string out, err;
    ASSERT_EQ(
        run({"read", "--init", "--count", "5", "--interval", "100", "--format", "csv"}, &out, &err),
        0)
        << err;
    EXPECT_EQ(err, "");

    const QStringList lines = QString::fromStdString(out).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith("time_ms,ch0_count,ch0_rpm"));

    // The simulated encoders (1000 lines, counted x4 after the start-up): steady speeds, except
    // channel 2, which swings back and forth at up to about 71 rpm. A sample's time is its
    // latch's, so however late the machine ran the tool, a steady speed comes out as it is
    // (within the rounding of a count over the interval).
    const double rpm[8] = {30, 75, NAN, 0, 3, 120, -12, 45};
    double last = 0;
    for (int row = 1; row <= 5; ++row) {
        SCOPED_TRACE(lines[row].toStdString());
        const QStringList f = lines[row].split(',');
        ASSERT_EQ(f.size(), 17);
        const double interval = f[0].toDouble() - last;
        ASSERT_GT(interval, 0);
        // One count either way over the interval, and the latches of four chips a few
        // microseconds apart.
        const double countRpm = 60000.0 / 4000 / interval;
        for (int ch = 0; ch < 8; ++ch) {
            const double shown = f[2 + 2 * ch].toDouble();
            if (std::isnan(rpm[ch]))
                EXPECT_LE(std::fabs(shown), 72 + countRpm) << "channel " << ch;
            else
                EXPECT_NEAR(shown, rpm[ch], 1.5 * countRpm + std::fabs(rpm[ch]) * 0.01)
                    << "channel " << ch;
        }
        last = f[0].toDouble();
    }
    // Counts start from 0 at the start-up and follow the speeds' signs.
    EXPECT_GT(lines[5].split(',')[1].toInt(), lines[1].split(',')[1].toInt());
    EXPECT_EQ(lines[5].split(',')[7].toInt(), 0);
    EXPECT_LT(lines[5].split(',')[13].toInt(), 0);
}

TEST(CliSimulatedCard, CheckTellsEachShaftAsTheSimulatedCardTurnsIt)
{
    // One second on the card's own encoders (1000 lines, x4 after init) with shafts set by sim:
    // forwards and backwards with an index pulse (ten revolutions in the second), at rest,
    // slowly backwards, and turning with noise through the filter.
    ASSERT_EQ(run({"init"}), 0);
    for (auto args : {std::initializer_list<const char*>{"sim", "0", "--rpm", "600", "--index"},
                      std::initializer_list<const char*>{"sim", "7", "--rpm", "-600", "--index"},
                      std::initializer_list<const char*>{"sim", "5", "--noise"}})
        ASSERT_EQ(run(args), 0);
    std::string out, err;
    ASSERT_EQ(run({"check", "0,3,5,6,7", "--seconds", "1", "--format", "json"}, &out, &err), 1)
        << err;
    EXPECT_NE(err.find("cleared the input-noise flag (E) of channels 0, 3, 5, 6 and 7"),
              std::string::npos)
        << err;
    const QJsonObject verdict = QJsonDocument::fromJson(QByteArray::fromStdString(out)).object();
    ASSERT_FALSE(verdict.isEmpty()) << out;
    EXPECT_FALSE(verdict["passed"].toBool());
    std::map<int, QJsonObject> channel;
    for (const QJsonValue& v : verdict["channels"].toArray())
        channel[v["channel"].toInt()] = v.toObject();
    ASSERT_EQ(channel.size(), 5u) << out;

    struct Row
    {
        int channel;
        bool moved;
        const char* directions;
        double rpm;
        bool noise;
        bool index;
    };
    const Row rows[] = {
        {0, true, "up", 600, false, true},   {3, false, "", 0, false, false},
        {5, true, "up", 120, true, false},   {6, true, "down", 12, false, false},
        {7, true, "down", 600, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.channel);
        const QJsonObject& v = channel[row.channel];
        EXPECT_EQ(v["moved"].toBool(), row.moved);
        QStringList directions;
        for (const QJsonValue& d : v["directions"].toArray())
            directions << d.toString();
        EXPECT_EQ(directions.join(","), row.directions);
        // A count over a tenth of a second at 4000 counts a revolution is 0.15 rpm.
        EXPECT_NEAR(v["highest_rpm"].toDouble(), row.rpm, 0.2 + row.rpm * 0.01);
        EXPECT_EQ(v["noise"].toBool(), row.noise);
        EXPECT_EQ(v["passed"].toBool(), row.moved && !row.noise);
        if (!row.index) {
            EXPECT_EQ(v["index_pulses"].toInt(), 0);
            continue;
        }
        // Ten revolutions: ten pulses, or nine or eleven by where the shaft stood.
        EXPECT_NEAR(v["index_pulses"].toInt(), 10, 1);
        EXPECT_EQ(v["index_seen_from"].toString(), "jumps");
        const QJsonArray between = v["counts_between_pulses"].toArray();
        EXPECT_EQ(between.size(), v["index_pulses"].toInt() - 1);
        for (const QJsonValue& counts : between)
            EXPECT_NEAR(counts.toDouble(), 4000, 2) << "lines x multiplier";
        EXPECT_TRUE(v["counts_match"].toBool());
    }
}

} // namespace
