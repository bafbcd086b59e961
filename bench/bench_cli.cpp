// kx-enc8 read: the tool's own work for one sample of eight channels (count arithmetic, speeds,
// the line in each format), with the port library replaced by a trivial double so only the
// tool is measured. On the real ISA/PC104 bus the sample's 32 port accesses take about 32 us.

#include <benchmark/benchmark.h>

#include <ostream>
#include <streambuf>

#include "KxEnc8Card.h"
#include "Poller.h"
#include "SampleWriter.h"
#include "tavix32.h"

namespace {

// Latch bytes that change from read to read, so every count and speed moves.
unsigned char next = 0;

// Takes the formatted text and drops it, as a fast pipe would.
class Discard : public std::streambuf
{
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

void sampleOfEightChannels(benchmark::State& state, const char* format)
{
    Discard sink;
    std::ostream out(&sink);
    auto writer = makeSampleWriter(format, out, false);
    double now = 0;
    // A sample every 100 ms, as the default interval takes them.
    Poller poller(kxenc8::DefaultBase, {0, 1, 2, 3, 4, 5, 6, 7}, 4000, {},
                  [&](const CounterSample&) { return now += 100; });
    writer->begin(poller.channels());
    poller.start();
    for (auto _ : state)
        writer->write(poller.take());
}

BENCHMARK_CAPTURE(sampleOfEightChannels, csv, "csv");
BENCHMARK_CAPTURE(sampleOfEightChannels, json, "json");
BENCHMARK_CAPTURE(sampleOfEightChannels, table, "table");

} // namespace

extern "C" unsigned char InPortB(unsigned short)
{
    return next += 37;
}
extern "C" void OutPortB(unsigned short, unsigned int) {}

BENCHMARK_MAIN();
