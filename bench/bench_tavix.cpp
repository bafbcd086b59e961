// One poll of the demo on the simulated card: eight ReadCounter calls, 32 port accesses,
// through the exported functions of libtavix32. The real card spends about 1 us per ISA access,
// so a poll must stay well under 32 us for the simulation to be no slower than the card.

#include <benchmark/benchmark.h>

#include "CounterChips.h"

static void BM_PollEightCounters(benchmark::State& state)
{
    InitCounterChips(0x300);
    for (auto _ : state) {
        for (std::uint16_t channel = 0; channel < 8; ++channel)
            benchmark::DoNotOptimize(ReadCounter(static_cast<std::uint16_t>(0x300 + 2 * channel)));
    }
    state.SetItemsProcessed(state.iterations() * 32); // port accesses
}
BENCHMARK(BM_PollEightCounters);

BENCHMARK_MAIN();
