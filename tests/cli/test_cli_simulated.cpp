// kx-enc8 read against the simulated card library, on the real monotonic clock: the counts move
// at the speeds of the simulated encoders.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>
#include <thread>

#include "Tool.h"

namespace {

double steadyMs(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(t.time_since_epoch()).count();
}

double nowMs() { return steadyMs(std::chrono::steady_clock::now()); }

TEST(CliSimulatedCard, ReadShowsTheEncodersSpeeds)
{
    std::ostringstream out;
    std::ostringstream err;
    ToolEnvironment env{
        .out = out,
        .err = err,
        .outIsTerminal = false,
        .clockMs = nowMs,
        .timeMs = steadyMs,
        .sleepUntil = [](double deadline) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::max(0.0, deadline - nowMs())));
        },
        .stopRequested = {},
        .checkBase = {},
    };
    const char* argv[] = {"kx-enc8", "read", "--init", "--count", "5", "--interval", "100", "--format", "csv"};
    ASSERT_EQ(RunTool(9, argv, env), 0) << err.str();
    EXPECT_EQ(err.str(), "");

    const QStringList lines = QString::fromStdString(out.str()).split('\n', Qt::SkipEmptyParts);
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
                EXPECT_NEAR(shown, rpm[ch], 1.5 * countRpm + std::fabs(rpm[ch]) * 0.01) << "channel " << ch;
        }
        last = f[0].toDouble();
    }
    // Counts start from 0 at the start-up and follow the speeds' signs.
    EXPECT_GT(lines[5].split(',')[1].toInt(), lines[1].split(',')[1].toInt());
    EXPECT_EQ(lines[5].split(',')[7].toInt(), 0);
    EXPECT_LT(lines[5].split(',')[13].toInt(), 0);
}

} // namespace
