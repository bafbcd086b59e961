// One poll of the demo on the simulated card: eight ReadCounter calls, 32 port accesses,
// through the exported functions of libtavix32. The real card spends about 1 us per ISA access,
// so a poll must stay well under 32 us for the simulation to be no slower than the card.

#include <benchmark/benchmark.h>

#include "CounterChips.h"

static void BM_PollEightCounters(benchmark::State& state)
{
    InitCounterChips(kxenc8::DefaultBase);
    for (auto _ : state) {
        for (int channel = 0; channel < kxenc8::Channels; ++channel)
            benchmark::DoNotOptimize(ReadCounter(ChannelDataPort(kxenc8::DefaultBase, channel)));
    }
    state.SetItemsProcessed(state.iterations() * 32); // port accesses
}
BENCHMARK(BM_PollEightCounters);

BENCHMARK_MAIN();
