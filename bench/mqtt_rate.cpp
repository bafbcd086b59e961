// The MQTT export at a high rate into a broker: samples published, and received by a subscriber
// on the same broker, with any sample lost, repeated or out of order.
//
//   mqtt_rate --port PORT [--seconds S] [--rate HZ] [--qos 0|1]   (defaults: 60 s, 100 Hz, 0)
//
// The broker is the caller's (mqtt_rate.sh starts one on loopback). The source samples at 1 kHz
// by the clock, as the service does.

#include <mosquitto.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "MqttPublisher.h"

namespace {

class ClockSource : public kxenc8d::SampleSource
{
public:
    std::optional<kxenc8d::Sample> latest() const override
    {
        kxenc8d::Sample s;
        // The steady clock drives seq, so setting the system time cannot make it step back and
        // pass for disorder. At 1500.7 ms after the start the cast cuts to 1500 and seq is 1501;
        // two calls within one millisecond give the same seq.
        const auto e = std::chrono::steady_clock::now() - m_start;
        s.seq = 1 + static_cast<std::uint64_t>(
                        std::chrono::duration_cast<std::chrono::milliseconds>(e).count());
        s.wallNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        return s;
    }
    kxenc8d::ServiceState state() const override { return {.cardAnswers = true, .rate = 1000}; }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// Written by onMessage on the client's network thread and read by main at the end, hence the
// mutex. last starts at 0 and the source numbers from 1, so the first message is not taken for
// disorder.
struct Received
{
    std::mutex mutex;
    std::uint64_t count = 0, disorder = 0, last = 0;
};

void onMessage(mosquitto*, void* p, const mosquitto_message* m)
{
    auto* r = static_cast<Received*>(p);
    // The digits of seq are read from the eighth byte of the payload on, so a change to what
    // stands before them must be followed here. Text without a number there reads as 0, which
    // counts as out of order.
    const std::uint64_t seq = std::strtoull(static_cast<const char*>(m->payload) + 7, nullptr, 10);
    std::lock_guard lock(r->mutex);
    ++r->count;
    // A repeat counts too, hence <=. last then takes the new seq even when it is lower: 5, 7, 6, 8
    // counts one, at the 6, and the 8 is in order again.
    if (seq <= r->last)
        ++r->disorder;
    r->last = seq;
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0, qos = 0;
    double seconds = 60, rate = 100;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--port")
            port = std::atoi(argv[i + 1]);
        else if (a == "--seconds")
            seconds = std::atof(argv[i + 1]);
        else if (a == "--rate")
            rate = std::atof(argv[i + 1]);
        else if (a == "--qos")
            qos = std::atoi(argv[i + 1]);
    }
    if (port <= 0 || seconds <= 0 || rate <= 0) {
        std::fprintf(stderr,
                     "usage: mqtt_rate --port PORT [--seconds S] [--rate HZ] [--qos 0|1]\n");
        return 2;
    }
    mosquitto_lib_init();
    Received received;
    mosquitto* sub = mosquitto_new(nullptr, true, &received);
    mosquitto_message_callback_set(sub, onMessage);
    if (mosquitto_connect(sub, "127.0.0.1", port, 30) != MOSQ_ERR_SUCCESS) {
        std::fprintf(stderr, "mqtt_rate: no broker on 127.0.0.1:%d\n", port);
        return 1;
    }
    mosquitto_subscribe(sub, nullptr, "bench/enc/sample", qos);
    mosquitto_loop_start(sub);
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the subscription in place

    kxenc8d::MqttSettings settings;
    settings.enabled = true;
    settings.host = "127.0.0.1";
    settings.port = port;
    // The subscription to bench/enc/sample above relies on this prefix, so the two change
    // together.
    settings.prefix = "bench/enc";
    settings.rate = rate;
    settings.qos = qos;
    ClockSource source;
    auto publisher = kxenc8d::MqttPublisher::start(settings, source, 0x300, 1000);
    if (!publisher)
        return 1;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    publisher->stop();
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the last ones in flight
    mosquitto_disconnect(sub);
    mosquitto_loop_stop(sub, true);

    std::lock_guard lock(received.mutex);
    // The loss is a signed difference: with 6000 published and 6002 received, because some came
    // twice, it prints -2 instead of wrapping to a huge number.
    std::printf(
        "mqtt_rate: %.0f s at %g Hz, QoS %d: published %llu (%.1f/s), received %llu, "
        "lost %lld, out of order %llu\n",
        seconds, rate, qos, static_cast<unsigned long long>(publisher->published()),
        double(publisher->published()) / seconds, static_cast<unsigned long long>(received.count),
        static_cast<long long>(publisher->published()) - static_cast<long long>(received.count),
        static_cast<unsigned long long>(received.disorder));
    mosquitto_destroy(sub);
    return 0;
}
