// The Modbus export: one read of the whole register table, a real client's round trip on
// loopback (request, the server's thread, one sample copied, the answer). Reports the median and
// the 99th percentile of single round trips beside Google Benchmark's mean.

#include <benchmark/benchmark.h>

#include <modbus/modbus.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "ModbusMap.h"
#include "ModbusServer.h"

namespace {

// Answers each call with the same fixed sample, so no sampler runs beside the benchmark and the
// round trip holds only the export's own work.
class SteadySource : public kxenc8d::SampleSource
{
public:
    std::optional<kxenc8d::Sample> latest() const override
    {
        kxenc8d::Sample s;
        s.seq = 1234567;
        s.wallNs = 1'767'225'600'000'000'000;
        s.counts = {1, -2, 3, -4, 5, -6, 7, -8};
        s.speeds = {1.5, -2.5, 3.5, -4.5, 5.5, -6.5, 7.5, -8.5};
        return s;
    }
    kxenc8d::ServiceState state() const override { return {.cardAnswers = true}; }
};

void BM_ModbusReadAllRegisters(benchmark::State& state)
{
    SteadySource source;
    // Port 0 lets the system pick a free port, so the client below has to ask server->port() for
    // the real number.
    kxenc8d::ModbusSettings settings{.enabled = true, .address = "127.0.0.1", .port = 0};
    auto server = kxenc8d::ModbusServer::start(settings, source);
    if (!server) {
        state.SkipWithError("no server");
        return;
    }
    modbus_t* client = modbus_new_tcp("127.0.0.1", server->port());
    if (modbus_connect(client) != 0) {
        state.SkipWithError("no connection");
        modbus_free(client);
        return;
    }
    std::uint16_t registers[kxenc8d::modbusmap::RegisterCount];
    std::vector<double> us;
    // Room for 1,048,576 times (8 MB) up front, so push_back does not have to move the vector in
    // the middle of the measured loop until that many have been taken.
    us.reserve(1 << 20);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        const int n =
            modbus_read_input_registers(client, 0, kxenc8d::modbusmap::RegisterCount, registers);
        const auto t1 = std::chrono::steady_clock::now();
        // libmodbus returns the number of registers read, or -1. After SkipWithError the loop must
        // be left by hand.
        if (n != kxenc8d::modbusmap::RegisterCount) {
            state.SkipWithError("read failed");
            break;
        }
        us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    if (!us.empty()) {
        std::sort(us.begin(), us.end());
        state.counters["median_us"] = us[us.size() / 2];
        // With 200 times the index is 200 * 99 / 100 = 198, the second largest; with a single time
        // it is 0.
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
    modbus_close(client);
    modbus_free(client);
}
// Much of a round trip passes on the server's thread while this one waits, so iterations are
// judged by wall-clock time, not by this thread's processor time.
BENCHMARK(BM_ModbusReadAllRegisters)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
