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
#include <vector>

#include "Tool.h"

namespace {

double nowMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

TEST(CliSimulatedCard, ReadShowsTheEncodersSpeeds)
{
    // Every look the tool takes at the clock. A sample's counts are read after the clock reading
    // it reports (time_ms) and before the tool's next look, so that next look bounds how late
    // the card was really read: a busy machine widens the bound, not the error.
    std::vector<double> looks;
    std::ostringstream out;
    std::ostringstream err;
    ToolEnvironment env{
        .out = out,
        .err = err,
        .outIsTerminal = false,
        .clockMs = [&] {
            looks.push_back(nowMs());
            return looks.back();
        },
        .sleepUntil = [](double deadline) {
            std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(std::max(0.0, deadline - nowMs())));
        },
        .stopRequested = {},
        .checkBase = {},
    };
    const char* argv[] = {"kx-enc8", "read", "--init", "--count", "5", "--interval", "100", "--format", "csv"};
    ASSERT_EQ(RunTool(9, argv, env), 0) << err.str();
    looks.push_back(nowMs());
    EXPECT_EQ(err.str(), "");

    const QStringList lines = QString::fromStdString(out.str()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith("time_ms,ch0_count,ch0_rpm"));

    // The look that gave a reported time (time_ms counts from the first look), and how long
    // after it the counts may have been read.
    struct Reading { double at, lateBy; };
    const auto readingAt = [&](double timeMs) {
        const double at = looks.front() + timeMs;
        const auto look = std::min_element(looks.begin(), looks.end() - 1, [at](double a, double b) {
            return std::fabs(a - at) < std::fabs(b - at);
        });
        EXPECT_NEAR(*look, at, 0.001) << "no look at the clock gave time_ms " << timeMs;
        return Reading{*look, *(look + 1) - *look};
    };

    // The simulated encoders (1000 lines, counted x4 after the start-up): steady speeds, except
    // channel 2, which swings back and forth at up to about 71 rpm.
    const double rpm[8] = {30, 75, NAN, 0, 3, 120, -12, 45};
    Reading last = readingAt(0);
    for (int row = 1; row <= 5; ++row) {
        SCOPED_TRACE(lines[row].toStdString());
        const QStringList f = lines[row].split(',');
        ASSERT_EQ(f.size(), 17);
        const Reading now = readingAt(f[0].toDouble());
        const double interval = now.at - last.at;
        ASSERT_GT(interval, 0);
        // A speed is the counts moved over the reported interval; reading late at either end
        // moves it by at most that share of the interval.
        const double lateShare = (now.lateBy + last.lateBy) / interval;
        for (int ch = 0; ch < 8; ++ch) {
            const double shown = f[2 + 2 * ch].toDouble();
            if (std::isnan(rpm[ch]))
                EXPECT_LE(std::fabs(shown), 72 * (1 + lateShare)) << "channel " << ch;
            else
                EXPECT_NEAR(shown, rpm[ch], 1.0 + std::fabs(rpm[ch]) * lateShare) << "channel " << ch;
        }
        last = now;
    }
    // Counts start from 0 at the start-up and follow the speeds' signs.
    EXPECT_GT(lines[5].split(',')[1].toInt(), lines[1].split(',')[1].toInt());
    EXPECT_EQ(lines[5].split(',')[7].toInt(), 0);
    EXPECT_LT(lines[5].split(',')[13].toInt(), 0);
}

} // namespace
