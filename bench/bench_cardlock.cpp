// The cost of the real card's lock alone, without a card: one transaction (flock on the card's
// lock file and the process's own mutex) begun and ended, as ReadCounters takes one per sample,
// and a nested pair, which takes nothing. A sample is 28 to 32 port accesses of about 1 us each
// on the ISA bus: the lock must stay under a fifth of that, 5.6 us.
//
// The lock is root's: run as root (the library then makes its folder and file in the build
// tree), or the benchmark says it cannot.

#include <benchmark/benchmark.h>

#include <unistd.h>

extern "C" int BeginCardTransaction(void);
extern "C" void EndCardTransaction(void);

static void BM_CardTransaction(benchmark::State& state)
{
    if (BeginCardTransaction() != 1) {
        state.SkipWithError("the card's lock cannot be had (run as root)");
        return;
    }
    EndCardTransaction();
    for (auto _ : state) {
        benchmark::DoNotOptimize(BeginCardTransaction());
        EndCardTransaction();
    }
}
BENCHMARK(BM_CardTransaction);

static void BM_NestedCardTransaction(benchmark::State& state)
{
    if (BeginCardTransaction() != 1) {
        state.SkipWithError("the card's lock cannot be had (run as root)");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(BeginCardTransaction());
        EndCardTransaction();
    }
    EndCardTransaction();
}
BENCHMARK(BM_NestedCardTransaction);

BENCHMARK_MAIN();
