// The exports as the service runs them: configured on its command line, fed by its one
// sampler, stopped with it. (What each export answers is tested with the exports themselves.)

#include <gtest/gtest.h>

#include <modbus.h>
#include <netinet/in.h>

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
