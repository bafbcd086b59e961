// One poll of eight counters on the simulated card, as the simulated libtavix32 gives it to a
// program: the card the user's programs share (kept here in a folder of the benchmark's own,
// never the user's) and one of the process's own (KX_ENC8_SIMULATION=private). The library's
// InPortB, OutPortB and transactions add only a call to these.
//
//   BM_PortPoll        32 single port accesses (a latch and three reads per channel), each
//                      atomic alone: what a program that drives the bytes itself pays.
//   BM_ChipSample      the same eight counts through the chip library, whole: ReadCounters
//                      (one transaction: four latches, 24 reads) and eight ReadCounter (eight
//                      transactions of four accesses).
//   BM_IndexedSample   ReadCounters with every shaft on an index pulse, each loading the
//                      counter as the initialisation sets it: what the pulses add to a poll.
//   BM_PresenceTest    AnsweringChips, the four flag reads every writing command now pays for.
//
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

extern "C" unsigned char InPortB(unsigned short Port)
{
    return current->read(Port);
}
extern "C" void OutPortB(unsigned short Port, unsigned int Value)
{
    current->write(Port, static_cast<std::uint8_t>(Value));
}
// Found by the chip library at run time, as in the port library.
extern "C" int BeginCardTransaction()
{
    return current->begin() ? 1 : 0;
}
extern "C" void EndCardTransaction()
{
    current->end();
}

namespace {

// A card for one benchmark: shared (in a folder of its own) or the process's own.
class BenchCard
{
public:
    explicit BenchCard(bool shared)
    {
        if (shared && mkdtemp(m_dir))
            m_path = std::string(m_dir) + "/kx-enc8-card";
        m_card = m_path.empty() ? tavix32::SharedCard::openPrivate({})
                                : tavix32::SharedCard::openShared(m_path, {});
        current = m_card.get();
        InitCounterChips(kxenc8::DefaultBase);
    }
    ~BenchCard()
    {
        current = nullptr;
        m_card.reset();
        if (!m_path.empty()) {
            unlink(m_path.c_str());
            rmdir(m_dir);
        }
    }
    const char* label() const { return m_card->shared() ? "shared" : "private"; }
    tavix32::SharedCard& card() { return *m_card; }

private:
    char m_dir[32] = "/tmp/kx-bench-tavix-XXXXXX";
    std::string m_path;
    std::unique_ptr<tavix32::SharedCard> m_card;
};

} // namespace

static void BM_PortPoll(benchmark::State& state)
{
    BenchCard card(state.range(0) == 1);
    state.SetLabel(card.label());
    for (auto _ : state) {
        for (int channel = 0; channel < kxenc8::Channels; ++channel) {
            const std::uint16_t data = kxenc8::dataPort(kxenc8::DefaultBase, channel);
            OutPortB(kxenc8::controlPortOf(data), 0x91); // latch
            for (int i = 0; i < 3; ++i)
                benchmark::DoNotOptimize(InPortB(data));
        }
    }
    state.SetItemsProcessed(state.iterations() * 4 * kxenc8::Channels); // port accesses
}
BENCHMARK(BM_PortPoll)->ArgName("shared")->Arg(1)->Arg(0);

static void BM_ChipSample(benchmark::State& state)
{
    BenchCard card(state.range(0) == 1);
    const bool oneCall = state.range(1) == 1;
    state.SetLabel(std::string(card.label()) + (oneCall ? ", ReadCounters" : ", 8 x ReadCounter"));
    for (auto _ : state) {
        if (oneCall) {
            benchmark::DoNotOptimize(ReadCounters(kxenc8::DefaultBase, AllChannels));
        } else {
            for (int channel = 0; channel < kxenc8::Channels; ++channel)
                benchmark::DoNotOptimize(
                    ReadCounter(kxenc8::dataPort(kxenc8::DefaultBase, channel)));
        }
    }
    state.SetItemsProcessed(state.iterations() * kxenc8::Channels); // counts
}
BENCHMARK(BM_ChipSample)
    ->ArgNames({"shared", "ReadCounters"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({0, 0});

static void BM_IndexedSample(benchmark::State& state)
{
    BenchCard card(false);
    for (int channel = 0; channel < kxenc8::Channels; ++channel) {
        tavix32::SimulatedEncoder shaft = card.card().encoder(channel);
        shaft.index = 1;
        card.card().setEncoder(channel, shaft);
    }
    state.SetLabel("private, every shaft on an index");
    for (auto _ : state)
        benchmark::DoNotOptimize(ReadCounters(kxenc8::DefaultBase, AllChannels));
    state.SetItemsProcessed(state.iterations() * kxenc8::Channels); // counts
}
BENCHMARK(BM_IndexedSample);

static void BM_PresenceTest(benchmark::State& state)
{
    BenchCard card(state.range(0) == 1);
    state.SetLabel(card.label());
    for (auto _ : state)
        benchmark::DoNotOptimize(AnsweringChips(kxenc8::DefaultBase));
}
BENCHMARK(BM_PresenceTest)->ArgName("shared")->Arg(1)->Arg(0);

BENCHMARK_MAIN();
