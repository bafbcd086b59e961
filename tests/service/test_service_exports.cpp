// The exports as the service runs them: configured on its command line, fed by its one
// sampler, stopped with it. (What each export answers is tested with the exports themselves.)

#include <gtest/gtest.h>

#include <modbus.h>
#include <netinet/in.h>

#include <atomic>
#include <cmath>

#include "ServiceProcess.h"

using namespace servicetest;

namespace {

// A loopback port nobody listens on now (the kernel's choice); the service binds it next.
int freePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(fd);
        return -1;
    }
    close(fd);
    return ntohs(a.sin_port);
}

std::int64_t wide(const std::uint16_t* r, int words)
{
    std::uint64_t v = 0;
    for (int i = 0; i < words; ++i)
        v = (v << 16) | r[i];
    return words == 2 ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v);
}

// A Modbus client connected to the service's port, retrying while the export starts up.
modbus_t* modbusClient(int port)
{
    modbus_t* m = modbus_new_tcp("127.0.0.1", port);
    if (!m)
        return nullptr;
    modbus_set_response_timeout(m, 1, 0);
    for (const auto deadline = Clock::now() + 3s; Clock::now() < deadline;) {
        if (modbus_connect(m) == 0)
            return m;
        std::this_thread::sleep_for(10ms);
    }
    modbus_free(m);
    return nullptr;
}

void closeModbus(modbus_t* m)
{
    if (m) {
        modbus_close(m);
        modbus_free(m);
    }
}

// A plain TCP connection to the port: a peer that sends only what the test tells it to.
int rawPeer(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

const kxenc8d::JsonValue* member(const kxenc8d::JsonValue& v, const char* name)
{
    static const kxenc8d::JsonValue none;
    const kxenc8d::JsonValue* m = v.find(name);
    return m ? m : &none;
}

// A service on a simulated card (its shafts turn by themselves) with the Modbus export on a free
// loopback port.
class ModbusService : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_port = freePort();
        ASSERT_GT(m_port, 1023);
        m_service.emplace(m_folder,
                          std::vector<std::string>{"--rate", "1000", "--modbus",
                                                   "127.0.0.1:" + std::to_string(m_port)});
        ASSERT_TRUE(m_service->ready()) << m_service->log();
    }

    TestFolder m_folder;
    int m_port = -1;
    std::optional<ServiceProcess> m_service;
};

// The whole map against the socket's own copy of the very sample it came from: the map gives the
// sample's seq, and a watch from that seq hands the socket's copy back while the ring holds it
// (the shafts keep turning, so a neighbouring sample would differ).
TEST_F(ModbusService, MapAgreesWithTheSocketsCopyOfTheSameSample)
{
    Client c(m_service->socket());
    // A card just initialised counts; 150 ms on, past the speeds' first window, they move too.
    ASSERT_EQ(classOf(c.ask(R"({"cmd":"init"})")), "ok");
    modbus_t* m = modbusClient(m_port);
    ASSERT_TRUE(m) << m_service->log();
    std::this_thread::sleep_for(150ms);
    std::uint16_t r[39];
    ASSERT_EQ(modbus_read_input_registers(m, 0, 39, r), 39) << modbus_strerror(errno);
    closeModbus(m);
    const std::int64_t seq = wide(r + 32, 2);

    ASSERT_EQ(classOf(c.ask(R"({"cmd":"watch","since":)" + std::to_string(seq) + "}")), "ok");
    const kxenc8d::JsonValue s = c.object();
    ASSERT_EQ(classOf(s), "sample") << "seq " << seq;
    ASSERT_EQ(integerOf(s, "seq"), seq);
    const auto& counts = member(s, "counts")->items;
    const auto& speeds = member(s, "speeds")->items;
    ASSERT_EQ(counts.size(), 8u);
    ASSERT_EQ(speeds.size(), 8u);
    bool moving = false;
    for (int ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(wide(r + 4 * ch, 2), counts[ch].integer) << "count, channel " << ch;
        // The socket writes rpm with two decimals, the map hundredths of an rpm: the same number.
        EXPECT_EQ(wide(r + 4 * ch + 2, 2), std::llround(speeds[ch].number * 100))
            << "speed, channel " << ch << ": " << speeds[ch].number << " rpm";
        moving = moving || speeds[ch].number != 0;
    }
    EXPECT_TRUE(moving) << "a map of zeros would agree with anything";
    // The socket's time is whole microseconds; the map's the milliseconds they fall in.
    const std::int64_t us = std::llround(member(s, "time")->number * 1e6);
    EXPECT_EQ(wide(r + 34, 4), us / 1000);

    // The status word is the service's when the map was read, not the sample's: the card
    // answers and there is a sample, as the socket's status says; bit 1 follows the sampler's
    // latest deadline and is not compared.
    Client other(m_service->socket());
    const kxenc8d::JsonValue status = other.ask(R"({"cmd":"status"})");
    ASSERT_EQ(classOf(status), "status");
    EXPECT_EQ(r[38] & 0x1, member(status, "card")->boolean ? 1 : 0);
    EXPECT_EQ(r[38] & 0x4, 0);
    EXPECT_EQ(r[38] & ~0x7, 0) << "the other bits read 0";
}

// Peers that connect and send nothing, or half a frame, hold only their own connections: another
// Modbus client's reads are all answered, and a socket client watching meanwhile misses no sample
// but those the sampler itself counts late.
TEST_F(ModbusService, StalledModbusPeersHoldUpNeitherReadsNorTheSocket)
{
    Client status(m_service->socket());
    const std::int64_t lateBefore = integerOf(status.ask(R"({"cmd":"status"})"), "late");
    ASSERT_GE(lateBefore, 0);

    Client watcher(m_service->socket());
    ASSERT_EQ(classOf(watcher.ask(R"({"cmd":"watch"})")), "ok");
    std::atomic<bool> stop{false};
    std::vector<std::int64_t> seqs;
    std::vector<std::string> others;
    std::thread watching([&] {
        while (!stop) {
            const kxenc8d::JsonValue v = watcher.object(500ms);
            if (classOf(v) == "sample")
                seqs.push_back(integerOf(v, "seq"));
            else
                others.push_back(classOf(v));
        }
    });

    const int silent = rawPeer(m_port);
    const int half = rawPeer(m_port);
    ASSERT_GE(silent, 0);
    ASSERT_GE(half, 0);
    // An MBAP header announcing 6 more bytes, and only the first of them.
    const unsigned char partial[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01};
    ASSERT_EQ(::send(half, partial, sizeof partial, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof partial));

    modbus_t* m = modbusClient(m_port);
    ASSERT_TRUE(m) << m_service->log();
    int reads = 0;
    int failures = 0;
    std::int64_t lastSeq = -1;
    for (const auto end = Clock::now() + 1500ms; Clock::now() < end; ++reads) {
        std::uint16_t r[39];
        if (modbus_read_input_registers(m, 0, 39, r) != 39) {
            ++failures;
            continue;
        }
        const std::int64_t seq = wide(r + 32, 2);
        EXPECT_GE(seq, lastSeq);
        lastSeq = seq;
        std::this_thread::sleep_for(5ms);
    }
    closeModbus(m);
    stop = true;
    watching.join();
    const std::int64_t lateAfter = integerOf(status.ask(R"({"cmd":"status"})"), "late");
    close(silent);
    close(half);

    EXPECT_EQ(failures, 0) << "of " << reads << " reads";
    EXPECT_GT(reads, 50);
    EXPECT_TRUE(others.empty()) << others.front() << " among the watch's lines";
    ASSERT_GT(seqs.size(), 100u) << m_service->log();
    std::int64_t missing = 0;
    for (std::size_t i = 1; i < seqs.size(); ++i) {
        ASSERT_GT(seqs[i], seqs[i - 1]);
        missing += seqs[i] - seqs[i - 1] - 1;
    }
    EXPECT_LE(missing, lateAfter - lateBefore) << "samples the watch lost beyond the late ones";
}

TEST(ServiceExports, ModbusServesTheSamplersSamplesUntilSigterm)
{
    TestFolder folder;
    const int port = freePort();
    ASSERT_GT(port, 1023);
    ServiceProcess service(folder,
                           {"--rate", "1000", "--modbus", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(service.ready()) << service.log();
    Client c(service.socket());
    ASSERT_EQ(classOf(c.ask(R"({"cmd":"init"})")), "ok");

    modbus_t* m = modbus_new_tcp("127.0.0.1", port);
    ASSERT_TRUE(m);
    bool connected = false;
    for (const auto deadline = Clock::now() + 3s; !connected && Clock::now() < deadline;) {
        connected = modbus_connect(m) == 0;
        if (!connected)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(connected) << service.log();
    std::uint16_t r[39];
    // seq 32-33, wall-clock ms 34-37, status 38: one sample's, the same run as the socket's.
    const std::int64_t before = integerOf(c.ask(R"({"cmd":"read"})"), "seq");
    ASSERT_EQ(modbus_read_input_registers(m, 0, 39, r), 39) << modbus_strerror(errno);
    const std::int64_t after = integerOf(c.ask(R"({"cmd":"read"})"), "seq");
    const std::int64_t seq = wide(r + 32, 2);
    EXPECT_GE(seq, before);
    EXPECT_LE(seq, after);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    EXPECT_NEAR(wide(r + 34, 4) / 1000.0, now, 2.0);
    EXPECT_EQ(r[38] & 0x5, 0x1) << "the card answers, and there is a sample";
    modbus_close(m);
    modbus_free(m);

    EXPECT_EQ(service.terminate(), std::optional<int>(0)) << service.log();
}

} // namespace
