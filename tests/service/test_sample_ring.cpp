// The ring between the sampler and its readers: what a reader finds at a seq, and whole samples
// under a writer that never waits.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "SampleRing.h"

using kxenc8d::Sample;
using kxenc8d::SampleRing;

namespace {

Sample sampleAt(std::uint64_t seq)
{
    Sample s;
    s.seq = seq;
    s.monoNs = static_cast<std::int64_t>(seq) * 1000;
    s.wallNs = s.monoNs + 7;
    for (std::size_t i = 0; i < s.counts.size(); ++i) {
        s.counts[i] = static_cast<std::int32_t>(seq * 8 + i);
        s.speeds[i] = static_cast<double>(seq) + i;
    }
    return s;
}

// Every field follows from seq: a torn copy shows.
bool whole(const Sample& s)
{
    const Sample expected = sampleAt(s.seq);
    return s.monoNs == expected.monoNs && s.wallNs == expected.wallNs &&
           s.counts == expected.counts && s.speeds == expected.speeds;
}

TEST(SampleRing, FindsSamplesGapsAndWhatItNoLongerHolds)
{
    SampleRing ring(4);
    Sample out;
    EXPECT_FALSE(ring.latestSeq());
    EXPECT_EQ(ring.at(0, out), SampleRing::Found::NotYet);
    for (std::uint64_t seq : {0, 1, 3, 4}) // 2 was late
        ring.push(sampleAt(seq));
    EXPECT_EQ(ring.latestSeq(), std::optional<std::uint64_t>(4));
    EXPECT_EQ(ring.at(0, out), SampleRing::Found::Gone); // its slot now holds 4
    EXPECT_EQ(ring.at(1, out), SampleRing::Found::Sample);
    EXPECT_EQ(out.seq, 1u);
    EXPECT_TRUE(whole(out));
    EXPECT_EQ(ring.at(2, out), SampleRing::Found::Gap);
    EXPECT_EQ(ring.at(4, out), SampleRing::Found::Sample);
    EXPECT_EQ(ring.at(5, out), SampleRing::Found::NotYet);
    EXPECT_EQ(ring.oldestHeld(), 1u);

    // A late slot whose last holder is long gone: a gap, not an old sample.
    SampleRing fresh(4);
    fresh.push(sampleAt(0));
    fresh.push(sampleAt(2));
    EXPECT_EQ(fresh.at(1, out), SampleRing::Found::Gap);
}

TEST(SampleRing, ReadersNeverSeeATornSample)
{
    // A ring small enough that the writer keeps overwriting what the readers copy.
    SampleRing ring(8);
    std::atomic<bool> done{false};
    std::atomic<long> read{0}, torn{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            Sample s;
            while (!done.load()) {
                const auto latest = ring.latestSeq();
                if (!latest)
                    continue;
                for (std::uint64_t seq = *latest >= 7 ? *latest - 7 : 0; seq <= *latest; ++seq)
                    if (ring.at(seq, s) == SampleRing::Found::Sample) {
                        ++read;
                        if (s.seq != seq || !whole(s))
                            ++torn;
                    }
            }
        });
    for (std::uint64_t seq = 0; seq < 300000; ++seq)
        ring.push(sampleAt(seq));
    done = true;
    for (auto& t : readers)
        t.join();
    EXPECT_GT(read.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

} // namespace
