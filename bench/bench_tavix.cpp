// One poll of the demo on the simulated card: eight ReadCounter calls, 32 port accesses, on the
// card the simulated libtavix32 gives a program: the one the user's programs share (kept here in
// a folder of the benchmark's own, never the user's) and one of the process's own
// (KX_ENC8_SIMULATION=private). The library's InPortB and OutPortB add only a call to these.
// The real card spends about 1 us per ISA access, so a poll must stay well under 32 us for the
// simulation to be no slower than the card.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>

#include "CounterChips.h"
#include "KxEnc8Card.h"
#include "SharedCard.h"

namespace {

tavix32::SharedCard* current = nullptr;

} // namespace

extern "C" unsigned char InPortB(unsigned short Port) { return current->read(Port); }
extern "C" void OutPortB(unsigned short Port, unsigned int Value)
{
    current->write(Port, static_cast<std::uint8_t>(Value));
}

static void BM_PollEightCounters(benchmark::State& state)
{
    const bool shared = state.range(0) == 1;
    char dir[] = "/tmp/kx-bench-tavix-XXXXXX";
    if (shared && !mkdtemp(dir)) {
        state.SkipWithError("no folder for the shared card");
        return;
    }
    const std::string path = std::string(dir) + "/kx-enc8-card";
    std::unique_ptr<tavix32::SharedCard> card =
        shared ? tavix32::SharedCard::openShared(path, {}) : tavix32::SharedCard::openPrivate({});
    state.SetLabel(card->shared() ? "shared" : "private");
    current = card.get();
    InitCounterChips(kxenc8::DefaultBase);
    for (auto _ : state) {
        for (int channel = 0; channel < kxenc8::Channels; ++channel)
            benchmark::DoNotOptimize(ReadCounter(kxenc8::dataPort(kxenc8::DefaultBase, channel)));
    }
    state.SetItemsProcessed(state.iterations() * 4 * kxenc8::Channels); // port accesses
    current = nullptr;
    card.reset();
    if (shared) {
        unlink(path.c_str());
        rmdir(dir);
    }
}
BENCHMARK(BM_PollEightCounters)->ArgName("shared")->Arg(1)->Arg(0);

BENCHMARK_MAIN();
