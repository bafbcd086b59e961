/*
 * Runs an MQTT client on a thread of its own. start() first settles everything that can be refused
 * without a broker, then run() connects, drives the library and publishes the latest sample once
 * per period. The library's callbacks run inside mosquitto_loop on that same thread, so the
 * connection state needs no lock; the stop flag is shared under the mutex and the published count
 * is atomic. stop() sets the flag, wakes a waiting retry and joins the thread, and only then may
 * the client be destroyed.
 */
#include "MqttPublisher.h"

#include <sys/socket.h>
#include <unistd.h>

#include <mosquitto.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "ModbusServer.h"
#include "MqttPayload.h"
#include "PrivateFile.h"

namespace kxenc8d {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// MQTT lets the broker drop a client after one and a half times this without a packet, so a dead
// service's will goes out after about 15 s.
constexpr int KeepaliveSeconds = 10;
constexpr milliseconds FirstRetry{100};
// The message in run() spells this out as "5 s"; change both together.
constexpr milliseconds ConnectTimeout{5000};
constexpr milliseconds OfflineAckWait{1000};
// The longest one loop call waits, so that stop() is answered promptly.
constexpr int LoopSliceMs = 50;
// QoS 1 samples the broker has not acknowledged yet; beyond this, samples are skipped rather
// than queued in memory behind a broker that stalls without closing the connection.
constexpr int MaxUnacked = 100;

// Other errors, such as running out of descriptors, may pass and do not count as a refusal.
bool refusedBySandbox(int err)
{
    return err == EAFNOSUPPORT || err == EPERM || err == EACCES;
}

// Whether the process may open an Internet socket at all: a unit without the network drop-in
// refuses both families, and no broker address will ever work.
bool internetRefused(int& err)
{
    for (int family : {AF_INET, AF_INET6}) {
        const int fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd >= 0) {
            ::close(fd);
            return false;
        }
        err = errno;
        if (!refusedBySandbox(err))
            return false;
    }
    // Both families were refused; err holds the errno of the last one for the caller's message.
    return true;
}

std::string hostName()
{
    // Zeroed, and one byte longer than gethostname is told, because a truncated name may come back
    // without its terminating null.
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) < 0)
        return "localhost";
    return buf;
}

void libraryInit()
{
    // The library's initialisation is not thread-safe and must come before its other calls; the
    // flag makes it happen once for the whole process.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// MOSQ_ERR_ERRNO leaves the detail in errno, so call this straight after the failing call, before
// anything else can overwrite it.
std::string reasonOf(int rc)
{
    if (rc == MOSQ_ERR_ERRNO)
        return std::strerror(errno);
    return mosquitto_strerror(rc);
}

} // namespace

// Its address must stay fixed: the thread and the library's callbacks both hold a raw pointer to
// it.
struct MqttPublisher::Impl
{
    // A copy, since prepare() fills in the default port.
    MqttSettings settings;
    // Only a reference: the source must live until stop() has returned.
    const SampleSource& source;
    // Set by prepare() before the thread starts and only read afterwards, so prefix() needs no
    // lock.
    std::string prefix, stateTopic, sampleTopic, where;
    milliseconds period{100};
    mosquitto* mosq = nullptr;
    std::thread thread;

    std::mutex mutex;
    std::condition_variable wakeUp;
    bool stopping = false; // guarded by mutex
    bool stopped = false;  // stop() done; only the caller's thread

    // Only the export's thread touches these (libmosquitto calls back inside mosquitto_loop).
    enum class Phase
    {
        Idle,
        Connecting,
        Connected
    } phase = Phase::Idle;
    // -1 means no answer yet, 0 accepted, above 0 the broker's reason for refusing.
    int connackRc = -1; // set by the connect callback
    bool everConnected = false;
    bool lossReported = false;
    // Means something only once anyPublished is set; otherwise a first sample numbered 0 would
    // look already sent.
    std::uint64_t lastSeq = 0;
    bool anyPublished = false;
    // No message has the id -1, so nothing matches before goOffline() stores the real one.
    int offlineMid = -1;
    int unacked = 0;
    std::atomic<std::uint64_t> publishedCount{0};
    bool offlineAcked = false;

    Impl(const MqttSettings& s, const SampleSource& src) : settings(s), source(src) {}

    // The thread must have been joined by now, as it uses mosq; mosq is still null if prepare()
    // failed early.
    ~Impl()
    {
        if (mosq)
            mosquitto_destroy(mosq);
    }

    bool stopRequested()
    {
        std::lock_guard lock(mutex);
        return stopping;
    }

    // Reports an outage once: later failed attempts stay silent until connected() clears
    // lossReported. Going back to Idle is what makes run() wait and try again.
    void lost(const std::string& why)
    {
        if (!lossReported) {
            std::fprintf(stderr, "kx-enc8d: mqtt: %s the broker at %s (%s); retrying\n",
                         everConnected ? "lost" : "cannot reach", where.c_str(), why.c_str());
            lossReported = true;
        }
        phase = Phase::Idle;
    }

    void connected()
    {
        phase = Phase::Connected;
        if (lossReported || !everConnected)
            std::fprintf(stderr, "kx-enc8d: mqtt: %s the broker at %s, publishing under %s\n",
                         everConnected ? "back on" : "connected to", where.c_str(), prefix.c_str());
        everConnected = true;
        lossReported = false;
        // A count left at the limit would otherwise keep publishSample() from sending over the new
        // connection.
        unacked = 0; // a new session: what the old one held is resent or gone
        // Sent after each connect, because the will may have replaced the retained state with
        // "offline" meanwhile.
        mosquitto_publish(mosq, nullptr, stateTopic.c_str(), 6, "online", 1, true);
    }

    void publishSample()
    {
        auto sample = source.latest();
        if (!sample || (anyPublished && sample->seq == lastSeq))
            return;
        // QoS 0 has no acknowledgement to count, so the limit applies to the higher levels only.
        if (settings.qos > 0 && unacked >= MaxUnacked)
            return;
        const std::string payload = samplePayload(*sample);
        const int rc =
            mosquitto_publish(mosq, nullptr, sampleTopic.c_str(), static_cast<int>(payload.size()),
                              payload.data(), settings.qos, false);
        // After a failure nothing is recorded, so the same sample is tried again next period if it
        // is still the latest.
        if (rc == MOSQ_ERR_SUCCESS) {
            if (settings.qos > 0)
                ++unacked;
            lastSeq = sample->seq;
            anyPublished = true;
            publishedCount.fetch_add(1, std::memory_order_relaxed);
        }
    }

    // Waits out the reconnect delay; false when stop() came first.
    bool waitFor(milliseconds delay)
    {
        std::unique_lock lock(mutex);
        // wait_for returns the predicate's value, so a stop requested before the wait began also
        // ends it at once.
        return !wakeUp.wait_for(lock, delay, [this] { return stopping; });
    }

    // Each pass starts a connection if there is none, lets the library work for one slice, then
    // acts on what the callbacks recorded. Any failure goes through lost() and back to the top.
    void run()
    {
        // At least 1 ms, so a cap of zero or less cannot turn the retries into a busy loop.
        const milliseconds cap{std::max(1, settings.reconnectCapMs)};
        milliseconds delay = std::min(FirstRetry, cap);
        bool firstAttempt = true;
        Clock::time_point connectDeadline{};
        auto nextPublish = Clock::now();
        while (!stopRequested()) {
            if (phase == Phase::Idle) {
                if (!firstAttempt) {
                    if (!waitFor(delay))
                        break;
                    // With a cap of 1000 ms the waits are 100, 200, 400, 800, 1000, 1000 and so
                    // on.
                    delay = std::min(delay * 2, cap);
                }
                // A 0 left from the previous connection would pass for the broker's answer to this
                // one.
                connackRc = -1;
                // The first call gives the library the host, port and keepalive; a reconnect
                // reuses them.
                const int rc = firstAttempt
                                   ? mosquitto_connect_async(mosq, settings.host.c_str(),
                                                             settings.port, KeepaliveSeconds)
                                   : mosquitto_reconnect_async(mosq);
                if (rc == MOSQ_ERR_INVAL) {
                    // The library refuses the host or port themselves: no retry will help.
                    // Anything else (a refused connection, a failed name lookup, a TLS
                    // handshake that fails at once on loopback) may pass and is retried.
                    std::fprintf(stderr, "kx-enc8d: mqtt: %s; going on without the MQTT export\n",
                                 reasonOf(rc).c_str());
                    return;
                }
                firstAttempt = false;
                if (rc != MOSQ_ERR_SUCCESS) {
                    lost(reasonOf(rc));
                    continue;
                }
                phase = Phase::Connecting;
                // Covers the whole way to the broker's CONNACK, not just the TCP connection, since
                // only that answer ends the Connecting phase.
                connectDeadline = Clock::now() + ConnectTimeout;
            }
            int wait = LoopSliceMs;
            if (phase == Phase::Connected) {
                // Rounded up so the loop does not wake just short of the due time and spin: 2.3 ms
                // left waits 3 ms. An overdue time gives 0, and 200 ms is cut to one slice of 50.
                const auto until = std::chrono::ceil<milliseconds>(nextPublish - Clock::now());
                wait = static_cast<int>(std::clamp<long long>(until.count(), 0, LoopSliceMs));
            }
            // Reads, writes, keepalive pings and callbacks all happen in here, so connackRc and
            // unacked may have changed on return.
            const int rc = mosquitto_loop(mosq, wait, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                lost(reasonOf(rc));
                continue;
            }
            if (phase == Phase::Connecting) {
                if (connackRc == 0) {
                    connected();
                    // The next outage starts again with the short delay.
                    delay = std::min(FirstRetry, cap);
                    nextPublish = Clock::now();
                } else if (connackRc > 0) {
                    const std::string why = mosquitto_connack_string(connackRc);
                    mosquitto_disconnect(mosq);
                    lost("refused: " + why);
                    continue;
                } else if (Clock::now() >= connectDeadline) {
                    mosquitto_disconnect(mosq);
                    lost("no answer in 5 s");
                    continue;
                }
            }
            if (phase == Phase::Connected && Clock::now() >= nextPublish) {
                publishSample();
                // Counted from the due time, not from now, so small delays do not add up: at 100
                // ms, a sample due at 0 and sent at 3 is followed by one due at 100, not 103.
                nextPublish += period;
                // After a stall, the schedule starts again from now rather than catching up:
                // a burst of the same latest sample would be skipped anyway.
                if (nextPublish < Clock::now())
                    nextPublish = Clock::now() + period;
            }
        }
        if (phase == Phase::Connected)
            goOffline();
    }

    // A clean disconnect makes the broker discard the will, so without this message the retained
    // state would stay "online". It has to go out before the disconnect.
    void goOffline()
    {
        offlineAcked = false;
        if (mosquitto_publish(mosq, &offlineMid, stateTopic.c_str(), 7, "offline", 1, true) ==
            MOSQ_ERR_SUCCESS) {
            const auto deadline = Clock::now() + OfflineAckWait;
            // The acknowledgement arrives only through the loop, so waiting means running it,
            // until the ack, an error or the deadline.
            while (!offlineAcked && Clock::now() < deadline)
                if (mosquitto_loop(mosq, LoopSliceMs, 1) != MOSQ_ERR_SUCCESS)
                    break;
        }
        mosquitto_disconnect(mosq);
        // Lets the DISCONNECT go out; the library writes it at once, this only flushes.
        mosquitto_loop(mosq, 0, 1);
    }

    // Only records the answer; run() acts on it once mosquitto_loop has returned.
    static void onConnect(mosquitto*, void* self, int rc)
    {
        static_cast<Impl*>(self)->connackRc = rc;
    }

    static void onPublish(mosquitto*, void* self, int mid)
    {
        auto* p = static_cast<Impl*>(self);
        // The test for zero below keeps the ack of a message that was not counted, such as
        // "online", from taking the count negative.
        if (mid == p->offlineMid)
            p->offlineAcked = true;
        else if (p->unacked > 0)
            --p->unacked;
    }

    // Everything that can be refused before the first connection; empty when all is well.
    std::string prepare(unsigned base, double serviceRate)
    {
        int err = 0;
        if (internetRefused(err))
            return std::string("the address family is refused (a sandboxed unit needs its "
                               "network drop-in): ") +
                   std::strerror(err);
        // Port 0 stands for the usual one: 8883 when a CA file turns TLS on, else 1883.
        if (settings.port == 0)
            settings.port = settings.caFile.empty() ? 1883 : 8883;
        where = endpointText(settings.host, settings.port);
        const std::string host = hostName();
        prefix = settings.prefix.empty() ? defaultTopicPrefix(host, base) : settings.prefix;
        stateTopic = prefix + "/state";
        sampleTopic = prefix + "/sample";
        // The state topic differs only in its last word, so this one check covers both.
        if (mosquitto_pub_topic_check(sampleTopic.c_str()) != MOSQ_ERR_SUCCESS)
            return "topic prefix " + prefix + " is not a valid MQTT topic";
        double rate = settings.rate;
        // Publishing faster than samples are made would only find the same sample again.
        if (serviceRate > 0 && rate > serviceRate) {
            std::fprintf(stderr,
                         "kx-enc8d: mqtt: mqtt-rate %g is above the service's rate; publishing "
                         "at %g Hz\n",
                         rate, serviceRate);
            rate = serviceRate;
        }
        // Rounded to the nearest millisecond, at least 1: 400 Hz gives 2.5 + 0.5, so 3 ms, and
        // 5000 Hz gives 0, raised to 1.
        period =
            std::max(milliseconds(1), milliseconds(static_cast<long long>(1000.0 / rate + 0.5)));

        libraryInit();
        // The process id keeps two services of the same card (a mistake, but possible) from
        // taking each other's session over and over.
        char id[128];
        std::snprintf(id, sizeof id, "kx-enc8d-%03X-%ld", base, static_cast<long>(::getpid()));
        // A clean session; `this` is handed back to the static callbacks as their self pointer.
        mosq = mosquitto_new(id, true, this);
        if (!mosq)
            return std::string("cannot make a client: ") + std::strerror(errno);
        mosquitto_connect_callback_set(mosq, &Impl::onConnect);
        mosquitto_publish_callback_set(mosq, &Impl::onPublish);
        // The will travels in the CONNECT packet, so it must be set before the first connection.
        mosquitto_will_set(mosq, stateTopic.c_str(), 7, "offline", 1, true);
        if (!settings.caFile.empty()) {
            const int rc = mosquitto_tls_set(
                mosq, settings.caFile.c_str(), nullptr,
                settings.certFile.empty() ? nullptr : settings.certFile.c_str(),
                settings.keyFile.empty() ? nullptr : settings.keyFile.c_str(), nullptr);
            if (rc != MOSQ_ERR_SUCCESS)
                return "TLS files refused: " + reasonOf(rc);
        }
        if (!settings.user.empty()) {
            std::optional<std::string> password;
            if (!settings.passwordFile.empty()) {
                std::string error;
                password = readSecretLine(settings.passwordFile, "mqtt-password-file", error);
                if (!password)
                    return error;
            }
            const int rc = mosquitto_username_pw_set(mosq, settings.user.c_str(),
                                                     password ? password->c_str() : nullptr);
            // The library keeps its own copy, so this one is wiped, before the result is looked
            // at, whether the call succeeded or not.
            if (password)
                explicit_bzero(password->data(), password->size());
            if (rc != MOSQ_ERR_SUCCESS)
                return "user name refused: " + reasonOf(rc);
        }
        return {};
    }
};

MqttPublisher::MqttPublisher(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

MqttPublisher::~MqttPublisher()
{
    stop();
}

const std::string& MqttPublisher::prefix() const
{
    return m_impl->prefix;
}

std::uint64_t MqttPublisher::published() const
{
    return m_impl->publishedCount.load(std::memory_order_relaxed);
}

// Further calls return at once, so the destructor can follow an explicit stop(). If connected, the
// join can take about a second while goOffline() waits for its ack.
void MqttPublisher::stop()
{
    if (m_impl->stopped)
        return;
    m_impl->stopped = true;
    {
        // Setting the flag under the mutex keeps the wake-up from falling between waitFor()'s test
        // of it and its sleep.
        std::lock_guard lock(m_impl->mutex);
        m_impl->stopping = true;
    }
    m_impl->wakeUp.notify_all();
    if (m_impl->thread.joinable())
        m_impl->thread.join();
}

std::unique_ptr<MqttPublisher> MqttPublisher::start(const MqttSettings& settings,
                                                    const SampleSource& source, unsigned base,
                                                    double serviceRate)
{
    auto impl = std::make_unique<Impl>(settings, source);
    if (auto error = impl->prepare(base, serviceRate); !error.empty()) {
        std::fprintf(stderr, "kx-enc8d: mqtt: %s; going on without the MQTT export\n",
                     error.c_str());
        return nullptr;
    }
    // Started last, when prepare() has set all the thread reads. The raw pointer stays good
    // because moving the unique_ptr below does not move the Impl.
    impl->thread = std::thread([p = impl.get()] { p->run(); });
    return std::unique_ptr<MqttPublisher>(new MqttPublisher(std::move(impl)));
}

} // namespace kxenc8d
