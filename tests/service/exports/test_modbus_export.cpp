// The Modbus export through a real Modbus client (libmodbus) on loopback: the register map read
// back, every exception, and peers that stall or lie while another client reads.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <modbus/modbus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "FakeSource.h"
#include "ModbusMap.h"
#include "ModbusServer.h"

using namespace kxenc8d;
namespace map = kxenc8d::modbusmap;

namespace {

constexpr int RegisterCount = map::RegisterCount;

// Values picked so that a mix-up in the map shows. With its words swapped, 65536 would read as 1
// and -65537 as -2. The speeds cover rounding in both directions, the lowest 32-bit value in
// hundredths (-21474836.48) and one far beyond the range (1e12).
kxenc8d::Sample distinctSample()
{
    kxenc8d::Sample s;
    s.seq = 0x1'2345'6789ull; // above 32 bits: the registers carry the low 32
    s.wallNs = 1'767'225'600'123'456'789;
    s.counts = {0, 1, -1, 8388607, -8388608, 65536, -65537, 123456};
    s.speeds = {0, 15.004, -15.006, 0.005, -0.005, 3000, -21474836.48, 1e12};
    return s;
}

// The high word comes first: {0x2345, 0x6789} gives 0x23456789. The cast before the shift matters,
// since a 16-bit value would be promoted to signed int and could be shifted into the sign bit.
std::uint32_t u32(const std::uint16_t* r)
{
    return (std::uint32_t(r[0]) << 16) | r[1];
}
std::int32_t i32(const std::uint16_t* r)
{
    return static_cast<std::int32_t>(u32(r));
}

// A raw TCP connection to the server, for the peers no Modbus library would be.
int rawConnect(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the server closes `fd` within `ms` (what it sent before is read and dropped).
bool closedWithin(int fd, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    char buf[512];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        // Each poll waits up to 20 ms, so a call with a smaller `ms` can still take that long.
        if (::poll(&p, 1, 20) > 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            // 0 is an orderly close. A reset counts too, because a server that closes with unread
            // bytes in its buffer sends one.
            if (n == 0 || (n < 0 && errno == ECONNRESET))
                return true;
        }
    }
    return false;
}

class ModbusExport : public ::testing::Test
{
protected:
    // Members are destroyed in reverse order, so the server, which reads this source, goes before
    // it.
    FakeSource m_source;
    std::unique_ptr<ModbusServer> m_server;
    // Kept here so that TearDown frees them even when a failed ASSERT leaves the test early.
    std::vector<modbus_t*> m_clients;

    void startServer(int maxClients = 4, int idleMs = 60000)
    {
        ModbusSettings s;
        s.enabled = true;
        s.address = "127.0.0.1";
        s.port = 0; // the kernel's choice: tests run in parallel
        s.maxClients = maxClients;
        s.idleTimeoutMs = idleMs;
        m_server = ModbusServer::start(s, m_source);
        ASSERT_TRUE(m_server);
    }

    // Needs startServer() first, as the port is known from the running server. The context belongs
    // to the fixture, so tests do not free it.
    modbus_t* client()
    {
        modbus_t* c = modbus_new_tcp("127.0.0.1", m_server->port());
        modbus_set_response_timeout(c, 2, 0);
        // Listed before connecting, so a client that fails to connect is freed as well.
        m_clients.push_back(c);
        EXPECT_EQ(modbus_connect(c), 0) << modbus_strerror(errno);
        return c;
    }

    void TearDown() override
    {
        for (auto* c : m_clients) {
            modbus_close(c);
            modbus_free(c);
        }
    }
};

TEST_F(ModbusExport, MapReadsBackTheSampleThroughBothFunctions)
{
    m_source.set(distinctSample());
    // Both flags are set so that the status register has more than one bit to show.
    m_source.setState({.cardAnswers = true, .late = true});
    startServer();
    modbus_t* c = client();
    std::uint16_t input[RegisterCount] = {}, holding[RegisterCount] = {};
    // libmodbus sends function 04 for input registers and 03 for the holding registers read next;
    // the map must answer both alike.
    ASSERT_EQ(modbus_read_input_registers(c, 0, RegisterCount, input), RegisterCount)
        << modbus_strerror(errno);
    ASSERT_EQ(modbus_read_registers(c, 0, RegisterCount, holding), RegisterCount);
    EXPECT_EQ(0, std::memcmp(input, holding, sizeof input)) << "function 03 differs from 04";

    const auto s = distinctSample();
    // Speeds in hundredths, halves rounded away from zero: 15.004 gives 1500, -15.006 gives -1501,
    // 0.005 gives 1 and -0.005 gives -1. 1e12 does not fit and is held at the largest 32-bit
    // value.
    const std::int32_t speeds[] = {0, 1500, -1501, 1, -1, 300000, -2147483648, 2147483647};
    for (int ch = 0; ch < 8; ++ch) {
        // Each channel has four registers, two for the count and then two for the speed, so
        // channel 2 starts at register 8.
        EXPECT_EQ(i32(input + 4 * ch), s.counts[ch]) << "count of channel " << ch;
        EXPECT_EQ(i32(input + 4 * ch + 2), speeds[ch]) << "speed of channel " << ch;
    }
    EXPECT_EQ(u32(input + 32), 0x2345'6789u);
    // The time takes four registers, highest word first, in milliseconds: the nanoseconds
    // 1767225600123456789 are cut to 1767225600123.
    const std::uint64_t ms = (std::uint64_t(u32(input + 34)) << 32) | u32(input + 36);
    EXPECT_EQ(ms, 1'767'225'600'123ull);
    EXPECT_EQ(input[38], map::StatusCardAnswers | map::StatusLate);

    // A read of a part comes from the same table: the count of channel 2 alone.
    std::uint16_t two[2] = {};
    ASSERT_EQ(modbus_read_input_registers(c, 8, 2, two), 2);
    EXPECT_EQ(i32(two), -1);
}

// While the sampler keeps writing, every answer is one sample: each count equals the seq
// register beside it.
TEST_F(ModbusExport, OneAnswerOneSample)
{
    startServer();
    std::atomic<bool> done{false};
    std::thread sampler([&] {
        // The loop writes samples as fast as it can, to make it likely that one lands while an
        // answer is being built.
        for (std::uint32_t seq = 1; !done; ++seq) {
            kxenc8d::Sample s;
            s.seq = seq;
            // One millisecond per sample, so that the time register in milliseconds equals the
            // sequence number and can be checked against it.
            s.wallNs = std::int64_t(seq) * 1'000'000;
            s.counts.fill(static_cast<std::int32_t>(seq));
            m_source.set(s);
        }
    });
    modbus_t* c = client();
    std::uint32_t previous = 0;
    for (int i = 0; i < 200; ++i) {
        std::uint16_t r[RegisterCount];
        ASSERT_EQ(modbus_read_input_registers(c, 0, RegisterCount, r), RegisterCount);
        // A read that comes before the first sample gets zeros throughout, and passes the
        // comparisons with seq 0.
        const std::uint32_t seq = u32(r + map::SeqRegister);
        for (int ch = 0; ch < 8; ++ch)
            ASSERT_EQ(u32(r + map::countRegister(ch)), seq) << "read " << i << " channel " << ch;
        // The time's upper two registers come first, so its low 32 bits start two registers in.
        ASSERT_EQ(u32(r + map::TimeRegister + 2), seq) << "read " << i;
        // Equal is allowed, since two reads can fall on the same sample; going back is not.
        ASSERT_GE(seq, previous);
        previous = seq;
    }
    done = true;
    sampler.join();
}

TEST_F(ModbusExport, NoSampleYetReadsZerosAndSaysSo)
{
    startServer();
    std::uint16_t r[RegisterCount];
    // Filled with ones so that the zeros checked below must have come from the answer.
    std::memset(r, 0xff, sizeof r);
    ASSERT_EQ(modbus_read_input_registers(client(), 0, RegisterCount, r), RegisterCount);
    for (int i = 0; i < map::StatusRegister; ++i)
        EXPECT_EQ(r[i], 0) << "register " << i;
    EXPECT_EQ(r[map::StatusRegister], map::StatusNoSample);
}

// A request and the exception code it must get. `pdu` starts with the function code, which the
// answer repeats with its top bit set.
struct ExceptionCase
{
    const char* name;
    std::vector<std::uint8_t> pdu; // after the unit id
    std::uint8_t exception;
};

// ModbusExport is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ModbusExceptions : public ModbusExport, public ::testing::WithParamInterface<ExceptionCase>
{
};

TEST_P(ModbusExceptions, Answered)
{
    const auto& tc = GetParam();
    m_source.set(distinctSample());
    startServer();
    modbus_t* c = client();
    // The raw request starts with the unit id; libmodbus puts the rest of the TCP header in front
    // itself.
    std::vector<std::uint8_t> req{0x01};
    req.insert(req.end(), tc.pdu.begin(), tc.pdu.end());
    ASSERT_GT(modbus_send_raw_request(c, req.data(), static_cast<int>(req.size())), 0);
    std::uint8_t rsp[MODBUS_TCP_MAX_ADU_LENGTH];
    const int n = modbus_receive_confirmation(c, rsp);
    // Seven header bytes, the function code and the exception code make 9.
    ASSERT_EQ(n, 9) << modbus_strerror(errno);
    // Function 0x04, for example, comes back as 0x84.
    EXPECT_EQ(rsp[7], tc.pdu[0] | 0x80);
    EXPECT_EQ(rsp[8], tc.exception);

    // Nothing was written: the table still reads the sample, and the connection still serves.
    std::uint16_t r[2];
    // These two registers hold the count of channel 0, which is 0 in the sample. The register
    // writes carry 0x1234, so one that got through would show here.
    ASSERT_EQ(modbus_read_registers(c, 0, 2, r), 2);
    EXPECT_EQ(r[0], 0);
    EXPECT_EQ(r[1], 0);
}

// Code 01 is for a function not served, 02 for an address outside the map, 03 for a bad quantity
// or length. RangeRunsPastTheEnd starts at register 38, the last one, and asks for two. 126 is one
// above the protocol's limit of 125 for a read; from register 0 it would also run past the map, so
// the case expects the quantity to be judged before the range.
INSTANTIATE_TEST_SUITE_P(
    Requests, ModbusExceptions,
    ::testing::Values(
        ExceptionCase{"WriteSingleRegister", {0x06, 0x00, 0x00, 0x12, 0x34}, 0x01},
        ExceptionCase{
            "WriteMultipleRegisters", {0x10, 0x00, 0x00, 0x00, 0x01, 0x02, 0x12, 0x34}, 0x01},
        ExceptionCase{"MaskWriteRegister", {0x16, 0x00, 0x00, 0xff, 0xff, 0x12, 0x34}, 0x01},
        ExceptionCase{"ReadWriteRegisters",
                      {0x17, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x02, 0x12, 0x34},
                      0x01},
        ExceptionCase{"WriteSingleCoil", {0x05, 0x00, 0x00, 0xff, 0x00}, 0x01},
        ExceptionCase{"ReadCoils", {0x01, 0x00, 0x00, 0x00, 0x01}, 0x01},
        ExceptionCase{"ReportServerId", {0x11}, 0x01},
        ExceptionCase{"ReadAt1000", {0x04, 0x03, 0xe8, 0x00, 0x01}, 0x02},
        ExceptionCase{"RangeRunsPastTheEnd", {0x03, 0x00, 38, 0x00, 0x02}, 0x02},
        ExceptionCase{"QuantityZero", {0x04, 0x00, 0x00, 0x00, 0x00}, 0x03},
        ExceptionCase{"Quantity126", {0x03, 0x00, 0x00, 0x00, 126}, 0x03},
        ExceptionCase{"ReadShortOfItsFields", {0x04, 0x00, 0x00}, 0x03}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ModbusExport, PipelinedRequestsAreAllAnswered)
{
    m_source.set(distinctSample());
    startServer();
    const int fd = rawConnect(m_server->port());
    ASSERT_GE(fd, 0);
    // Two requests in one write: transaction ids 7 and 8, the seq and the status register.
    const std::uint8_t two[] = {0, 7, 0, 0, 0, 6, 1, 4, 0, 32, 0, 2,
                                0, 8, 0, 0, 0, 6, 1, 3, 0, 38, 0, 1};
    ASSERT_EQ(::send(fd, two, sizeof two, 0), static_cast<ssize_t>(sizeof two));
    std::uint8_t got[64];
    std::size_t len = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // The answer with two registers has 7 header bytes, function, byte count and 4 data bytes, 13
    // in all; the one with a single register has 11. TCP may deliver them in pieces, hence the
    // loop.
    while (len < 13 + 11 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) > 0) {
            const ssize_t n = ::recv(fd, got + len, sizeof got - len, 0);
            if (n <= 0)
                break;
            len += static_cast<std::size_t>(n);
        }
    }
    ::close(fd);
    ASSERT_EQ(len, 13u + 11u);
    EXPECT_EQ(got[1], 7);
    // The data of the first answer starts at byte 9: the low 32 bits of the sequence number.
    EXPECT_EQ((got[9] << 24 | got[10] << 16 | got[11] << 8 | got[12]), 0x23456789);
    EXPECT_EQ(got[13 + 1], 8);
    // The second answer starts at byte 13, and its function code follows the 7 header bytes.
    EXPECT_EQ(got[13 + 7], 3);
}

TEST_F(ModbusExport, StalledAndBadPeersHoldNobodyUp)
{
    m_source.set(distinctSample());
    // With the reader below, the three peers just fill the limit of 4, so none is turned away for
    // lack of a place. The idle timeout is cut to 300 ms to keep the test short.
    startServer(4, 300);
    const int silent = rawConnect(m_server->port());
    const int half = rawConnect(m_server->port());
    const int bad = rawConnect(m_server->port());
    ASSERT_GE(silent, 0);
    ASSERT_GE(half, 0);
    ASSERT_GE(bad, 0);
    const std::uint8_t header[] = {0, 1, 0, 0, 0, 6, 1, 4}; // the MBAP and function, no more
    ASSERT_EQ(::send(half, header, sizeof header, 0), static_cast<ssize_t>(sizeof header));
    // Requests answered with exception 03: libmodbus itself would sleep and flush on each.
    std::vector<std::uint8_t> zeros;
    // Ten reads with quantity 0, numbered by their transaction id so that each answer can be
    // matched to its request.
    for (std::uint8_t t = 0; t < 10; ++t)
        zeros.insert(zeros.end(), {0, t, 0, 0, 0, 6, 1, 4, 0, 0, 0, 0});
    ASSERT_EQ(::send(bad, zeros.data(), zeros.size(), 0), static_cast<ssize_t>(zeros.size()));

    // The reader is answered all along (a second is far beyond a loopback round trip), while
    // the idle timeout closes the two stalled peers; the reader keeps talking, so it stays.
    modbus_t* reader = client();
    modbus_set_response_timeout(reader, 1, 0);
    bool silentClosed = false, halfClosed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int reads = 0;
    // Goes on until both stalled peers are closed and at least 20 reads were answered, or 3
    // seconds have passed.
    while ((!silentClosed || !halfClosed || reads < 20) &&
           std::chrono::steady_clock::now() < deadline) {
        std::uint16_t r[RegisterCount];
        ASSERT_EQ(modbus_read_input_registers(reader, 0, RegisterCount, r), RegisterCount)
            << "read " << reads << ": " << modbus_strerror(errno);
        ++reads;
        // A peer once seen closed is not polled again. The two checks together take about 40 ms at
        // most, so the reader's pauses stay well below the idle timeout.
        silentClosed = silentClosed || closedWithin(silent, 5);
        halfClosed = halfClosed || closedWithin(half, 5);
    }
    EXPECT_TRUE(silentClosed) << "a silent client was never closed";
    EXPECT_TRUE(halfClosed) << "a client with half a frame was never closed";

    // The bad peer got its ten exceptions, none swallowed.
    std::uint8_t got[9 * 10];
    std::size_t len = 0;
    // The bad peer has been idle too and may be closed by now, but answers that arrived before the
    // close can still be read.
    while (len < sizeof got) {
        pollfd p{bad, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            break;
        const ssize_t n = ::recv(bad, got + len, sizeof got - len, 0);
        if (n <= 0)
            break;
        len += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(len, sizeof got);
    for (int i = 0; i < 10; ++i) {
        // Each exception is 9 bytes: the low byte of the transaction id is at offset 1 and the
        // exception code at offset 8.
        EXPECT_EQ(got[9 * i + 1], i);
        EXPECT_EQ(got[9 * i + 8], 0x03);
    }
    ::close(silent);
    ::close(half);
    ::close(bad);
}

struct HostileCase
{
    const char* name;
    std::vector<std::uint8_t> bytes;
};

class ModbusHostile : public ModbusExport, public ::testing::WithParamInterface<HostileCase>
{
};

// Bytes that are no Modbus frame leave no boundary to trust: the connection is closed, at once,
// and another client is served as before.
TEST_P(ModbusHostile, PeerIsClosedOthersServed)
{
    m_source.set(distinctSample());
    startServer();
    // Connected before the hostile peer, so the read at the end shows that an existing connection
    // came through.
    modbus_t* reader = client();
    const int fd = rawConnect(m_server->port());
    ASSERT_GE(fd, 0);
    const auto& bytes = GetParam().bytes;
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    // The idle timeout is 60 seconds here, so a close within 2 seconds must come from the bytes
    // themselves.
    EXPECT_TRUE(closedWithin(fd, 2000));
    ::close(fd);
    std::uint16_t r[RegisterCount];
    EXPECT_EQ(modbus_read_input_registers(reader, 0, RegisterCount, r), RegisterCount);
}

// Bytes 2 and 3 are the protocol id, which is 0 for Modbus; bytes 4 and 5 are the length of what
// follows. Lengths 0 and 1 leave no room for both unit id and function code, and 0xffff is far
// above the 260 bytes of the largest frame. In the HTTP text, 'T' and a space fall where the
// protocol id belongs.
INSTANTIATE_TEST_SUITE_P(
    Peers, ModbusHostile,
    ::testing::Values(HostileCase{"NotModbusProtocol", {0, 1, 0, 1, 0, 6, 1, 4, 0, 0, 0, 1}},
                      HostileCase{"LengthZero", {0, 1, 0, 0, 0, 0, 1, 4}},
                      HostileCase{"LengthOne", {0, 1, 0, 0, 0, 1, 1, 4}},
                      HostileCase{"LengthBeyondAnyFrame", {0, 1, 0, 0, 0xff, 0xff, 1, 4}},
                      HostileCase{"HttpRequest",
                                  {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T', 'T', 'P', '\r', '\n'}}),
    [](const auto& info) { return std::string(info.param.name); });

// Clients that ask and vanish before the answer (a reset, so the answer's send fails): no
// SIGPIPE, no lost place, the reader served as before.
TEST_F(ModbusExport, ClientsVanishingBeforeTheirAnswerChangeNothing)
{
    m_source.set(distinctSample());
    // With two places and fifty clients, a place that was not given back would soon lock everyone
    // out.
    startServer(2);
    const std::uint8_t request[] = {0, 1, 0, 0, 0, 6, 1, 4, 0, 0, 0, 39};
    for (int i = 0; i < 50; ++i) {
        const int fd = rawConnect(m_server->port());
        ASSERT_GE(fd, 0);
        ::send(fd, request, sizeof request, 0);
        // Lingering for zero seconds makes close() send a reset instead of an orderly end.
        const linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
    }
    modbus_t* reader = nullptr;
    std::uint16_t r[RegisterCount];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool served = false;
    // The server may still be clearing away the reset clients, so a reader that is turned away is
    // followed by a new one for up to 2 seconds.
    while (!served && std::chrono::steady_clock::now() < deadline) {
        reader = client();
        served = modbus_read_input_registers(reader, 0, RegisterCount, r) == RegisterCount;
    }
    EXPECT_TRUE(served);
}

TEST_F(ModbusExport, ConnectionLimitClosesTheOneTooManyAndFreesItsPlace)
{
    m_source.set(distinctSample());
    startServer(2);
    modbus_t* first = client();
    const int second = rawConnect(m_server->port());
    // The TCP connection itself succeeds even beyond the limit; the refusal shows as the server
    // closing it.
    const int third = rawConnect(m_server->port());
    ASSERT_GE(second, 0);
    ASSERT_GE(third, 0);
    EXPECT_TRUE(closedWithin(third, 2000)) << "a third client was kept beyond the limit of 2";
    ::close(third);
    std::uint16_t r[1];
    EXPECT_EQ(modbus_read_input_registers(first, 0, 1, r), 1);

    ::close(second);
    // Its place is free again once the server saw it go; a new client is then served.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    bool served = false;
    while (!served && std::chrono::steady_clock::now() < deadline) {
        // Made by hand because client() keeps its connections until TearDown, and an attempt left
        // open could occupy the very place being waited for.
        modbus_t* again = modbus_new_tcp("127.0.0.1", m_server->port());
        // 200 ms, so that several attempts fit before the deadline.
        modbus_set_response_timeout(again, 0, 200000);
        served = modbus_connect(again) == 0 && modbus_read_input_registers(again, 0, 1, r) == 1;
        modbus_close(again);
        modbus_free(again);
    }
    EXPECT_TRUE(served);
}

TEST(ModbusExportStart, AnAddressInUseIsOneLineAndNoServer)
{
    FakeSource source;
    ModbusSettings s{.enabled = true, .address = "127.0.0.1", .port = 0};
    auto first = ModbusServer::start(s, source);
    ASSERT_TRUE(first);
    // The second server asks for the port the first one got from the kernel and still holds.
    s.port = first->port();
    ::testing::internal::CaptureStderr();
    auto second = ModbusServer::start(s, source);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(second);
    EXPECT_NE(err.find("Address already in use"), std::string::npos) << err;
    // A single newline in the captured text means the failure was reported as one line.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(ModbusExportStart, ServesOnIpv6Loopback)
{
    FakeSource source;
    ModbusSettings s{.enabled = true, .address = "::1", .port = 0};
    auto server = ModbusServer::start(s, source);
    if (!server)
        GTEST_SKIP() << "no IPv6 loopback here";
    // modbus_new_tcp handles IPv4 alone; the _pi variant takes IPv6 addresses, with the port as
    // text.
    modbus_t* c = modbus_new_tcp_pi("::1", std::to_string(server->port()).c_str());
    modbus_set_response_timeout(c, 2, 0);
    ASSERT_EQ(modbus_connect(c), 0);
    std::uint16_t r[RegisterCount];
    EXPECT_EQ(modbus_read_input_registers(c, 0, RegisterCount, r), RegisterCount);
    // The source was given no sample, so this flag is the whole status.
    EXPECT_EQ(r[map::StatusRegister], map::StatusNoSample);
    modbus_close(c);
    modbus_free(c);
}

} // namespace
