// The MQTT export against a mosquitto broker of the test's own on 127.0.0.1: the retained state,
// samples at the rate, the will, a broker that goes away and comes back, the password, and the
// exports in a sandbox that refuses the network.

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "Exports.h"
#include "FakeSource.h"
#include "LoopbackPeers.h"
#include "MqttPublisher.h"

using namespace loopback;

namespace {

constexpr const char* Prefix = "test/line3/enc";
constexpr int Wait = 5000; // ms: what a loaded machine may take, never what a pass takes

bool rising(const std::vector<std::uint64_t>& seqs)
{
    return std::adjacent_find(seqs.begin(), seqs.end(), [](auto a, auto b) { return b <= a; }) ==
           seqs.end();
}

std::size_t countOf(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

std::vector<std::string> childArgs(const Broker& broker, std::vector<std::string> more)
{
    std::vector<std::string> args{KX_EXPORT_CHILD, "--reconnect-cap-ms", "200",
                                  "mqtt=127.0.0.1:" + std::to_string(broker.port()),
                                  std::string("mqtt-prefix=") + Prefix};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

class MqttQos : public ::testing::TestWithParam<int>
{
};

// Online retained while running, samples in rising seq never faster than the rate, offline
// retained after a clean stop.
TEST_P(MqttQos, OnlineSamplesOffline)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber live(broker.port(), std::string(Prefix) + "/#");
    ASSERT_TRUE(live.connected());

    kxenc8d::ExportSettings settings;
    ASSERT_EQ(applyExportSetting(settings, "mqtt", "127.0.0.1:" + std::to_string(broker.port())),
              "");
    ASSERT_EQ(applyExportSetting(settings, "mqtt-prefix", Prefix), "");
    ASSERT_EQ(applyExportSetting(settings, "mqtt-rate", "20"), "");
    ASSERT_EQ(applyExportSetting(settings, "mqtt-qos", std::to_string(GetParam())), "");
    ClockSource source(200); // ten samples to each one published
    auto exports = kxenc8d::startExports(settings, source, 0x300, 200);

    ASSERT_TRUE(live.waitFor([](const auto& m) { return sampleSeqs(m).size() >= 8; }, Wait));
    {
        Subscriber late(broker.port(), std::string(Prefix) + "/state");
        ASSERT_TRUE(late.waitFor([](const auto& m) { return !m.empty(); }, Wait));
        EXPECT_EQ(late.messages()[0].payload, "online");
        EXPECT_TRUE(late.messages()[0].retained);
    }
    exports->stop();
    ASSERT_TRUE(live.waitFor([](const auto& m) { return states(m).size() >= 2; }, Wait));

    const auto messages = live.messages();
    EXPECT_EQ(states(messages), (std::vector<std::string>{"online", "offline"}));
    const auto seqs = sampleSeqs(messages);
    EXPECT_TRUE(rising(seqs)) << "a sample repeated or went back";
    // Never faster than 20 a second: on average ten of the source's samples apart (a loaded
    // machine only makes the steps longer).
    EXPECT_GE(double(seqs.back() - seqs.front()) / double(seqs.size() - 1), 9.0);
    for (const auto& m : messages)
        if (m.topic.ends_with("/sample")) {
            EXPECT_EQ(m.qos, GetParam());
            EXPECT_FALSE(m.retained);
        }
    Subscriber after(broker.port(), std::string(Prefix) + "/state");
    ASSERT_TRUE(after.waitFor([](const auto& m) { return !m.empty(); }, Wait));
    EXPECT_EQ(after.messages()[0].payload, "offline");
}

INSTANTIATE_TEST_SUITE_P(Levels, MqttQos, ::testing::Values(0, 1),
                         [](const auto& info) { return "Qos" + std::to_string(info.param); });

TEST(MqttExport, WillSaysOfflineWhenTheProcessIsKilled)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    Subscriber live(broker.port(), std::string(Prefix) + "/state");
    Child child(broker.dir() + "/child.err", childArgs(broker, {}));
    ASSERT_TRUE(live.waitFor(
        [](const auto& m) { return states(m) == std::vector<std::string>{"online"}; }, Wait))
        << child.errors();
    child.signal(SIGKILL);
    EXPECT_TRUE(live.waitFor(
        [](const auto& m) {
            return states(m) == std::vector<std::string>{"online", "offline"};
        },
        Wait));
}

// The broker stopped and started again under a running export: the export says so once each
// way, publishes again by itself, and its process (here its Modbus export) went on serving.
TEST(MqttExport, BrokerGoneAndBack)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    const int modbusPort = freePort();
    Child child(broker.dir() + "/child.err",
                childArgs(broker, {"modbus=127.0.0.1:" + std::to_string(modbusPort)}));
    std::uint64_t before = 0;
    {
        Subscriber live(broker.port(), std::string(Prefix) + "/sample");
        ASSERT_TRUE(live.waitFor([](const auto& m) { return !sampleSeqs(m).empty(); }, Wait))
            << child.errors();
        before = sampleSeqs(live.messages()).back();
    }
    broker.stop();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Wait);
    while (child.errors().find("lost the broker") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_NE(child.errors().find("lost the broker"), std::string::npos) << child.errors();

    modbus_t* reader = modbus_new_tcp("127.0.0.1", modbusPort);
    modbus_set_response_timeout(reader, 1, 0);
    ASSERT_EQ(modbus_connect(reader), 0);
    std::uint16_t seq[2] = {};
    EXPECT_EQ(modbus_read_input_registers(reader, 32, 2, seq), 2) << "Modbus stalled meanwhile";
    modbus_close(reader);
    modbus_free(reader);

    ASSERT_TRUE(broker.start());
    Subscriber again(broker.port(), std::string(Prefix) + "/#");
    ASSERT_TRUE(again.waitFor(
        [before](const auto& m) {
            const auto s = sampleSeqs(m);
            return !s.empty() && s.back() > before && !states(m).empty();
        },
        Wait))
        << child.errors();
    EXPECT_EQ(states(again.messages()).front(), "online");
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(Wait), 0);
    const auto errors = child.errors();
    EXPECT_EQ(countOf(errors, "lost the broker"), 1u) << errors;
    EXPECT_EQ(countOf(errors, "back on the broker"), 1u) << errors;
}

// A broker not up yet when the export starts: said once, and connected once it is.
TEST(MqttExport, BrokerNotUpYet)
{
    Broker broker;
    ASSERT_TRUE(broker.start());
    broker.stop(); // its port known, nobody listening
    Child child(broker.dir() + "/child.err", childArgs(broker, {}));
    ASSERT_TRUE(child.waitForOutput("running", Wait));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Wait);
    while (child.errors().find("cannot reach") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(broker.start());
    Subscriber live(broker.port(), std::string(Prefix) + "/#");
    EXPECT_TRUE(live.waitFor([](const auto& m) { return sampleSeqs(m).size() >= 2; }, Wait))
        << child.errors();
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(Wait), 0);
    const auto errors = child.errors();
    EXPECT_EQ(countOf(errors, "cannot reach the broker"), 1u) << errors;
    EXPECT_EQ(countOf(errors, "connected to the broker"), 1u) << errors;
}

// TLS with a client certificate, against a broker that requires one: the broker's CA gets the
// export in, any other certificate as the CA does not.
TEST(MqttExport, TlsWithClientCertificate)
{
    Broker broker("cafile {dir}/ca.pem\ncertfile {dir}/server.pem\nkeyfile {dir}/server.key\n"
                  "require_certificate true");
    const std::string d = broker.dir();
    const std::string make =
        "(cd " + d +
        " && printf 'subjectAltName=IP:127.0.0.1\\n' > san && openssl req -x509 -newkey ec "
        "-pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ca.key -out ca.pem -days 1 -subj "
        "/CN=kx-test-ca && for who in server client; do openssl req -newkey ec -pkeyopt "
        "ec_paramgen_curve:P-256 -nodes -keyout $who.key -out $who.csr -subj /CN=127.0.0.1 && "
        "openssl x509 -req -in $who.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 -extfile "
        "san -out $who.pem || exit 1; done; chmod 600 *.key)";
    if (std::system((make + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "openssl could not make the certificates";
    ASSERT_TRUE(broker.start());

    struct
    {
        const char* name;
        const char* ca;
        const char* wanted;
    } rows[] = {{"BrokersCa", "ca.pem", "connected to the broker"},
                {"OtherCa", "client.pem", "cannot reach the broker"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Child child(d + "/child-" + row.name + ".err",
                    childArgs(broker, {std::string("mqtt-cafile=") + d + "/" + row.ca,
                                       "mqtt-certfile=" + d + "/client.pem",
                                       "mqtt-keyfile=" + d + "/client.key"}));
        ASSERT_TRUE(child.waitForOutput("running", Wait));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Wait);
        while (child.errors().find(row.wanted) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_NE(child.errors().find(row.wanted), std::string::npos) << child.errors();
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(Wait), 0);
    }
}

// The password goes to the broker and nowhere else: not the command line, the environment or
// standard error, whether the broker takes it or not.
TEST(MqttExport, PasswordReachesTheBrokerOnly)
{
    const std::string password = "pw-7f3a9c-plant";
    Broker authBroker("allow_anonymous false\npassword_file {dir}/passwd");
    // The broker's own hashed file, made by its own tool.
    ASSERT_EQ(std::system(("mosquitto_passwd -c -b " + authBroker.dir() + "/passwd plant " +
                           password + " >/dev/null 2>&1")
                              .c_str()),
              0);
    ASSERT_TRUE(authBroker.start());

    struct Row
    {
        const char* name;
        std::string given;
        bool accepted;
    } rows[] = {{"right", password, true}, {"wrong", password + "-no", false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string file = authBroker.dir() + "/client-" + row.name;
        std::ofstream(file) << row.given << "\n";
        ::chmod(file.c_str(), 0600);
        Child child(authBroker.dir() + "/child-" + row.name + ".err",
                    childArgs(authBroker, {"mqtt-user=plant", "mqtt-password-file=" + file}));
        ASSERT_TRUE(child.waitForOutput("running", Wait));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(Wait);
        const std::string wanted = row.accepted ? "connected to the broker" : "refused";
        while (child.errors().find(wanted) == std::string::npos &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A few retries later, still one line.
        std::this_thread::sleep_for(std::chrono::milliseconds(row.accepted ? 0 : 500));
        for (const char* what : {"cmdline", "environ"}) {
            std::ifstream in("/proc/" + std::to_string(child.pid()) + "/" + what);
            const std::string text((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(text.find(password), std::string::npos) << what;
        }
        child.signal(SIGTERM);
        EXPECT_EQ(child.wait(Wait), 0);
        const auto errors = child.errors();
        EXPECT_EQ(countOf(errors, wanted), 1u) << errors;
        EXPECT_EQ(errors.find(password), std::string::npos) << errors;
    }
    const std::string log = [&] {
        std::ifstream in(authBroker.dir() + "/broker.log");
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }();
    EXPECT_NE(log.find("u'plant'"), std::string::npos) << "the right password never got in";
}

// A unit that refuses Internet sockets (no network drop-in): each export says so in one line
// and the process goes on and ends cleanly.
TEST(ExportsInASandbox, RefusedAddressFamilyIsOneLineEachAndTheServiceGoesOn)
{
    Broker broker; // only for its folder: nothing may reach it
    Child child(broker.dir() + "/child.err",
                {KX_EXPORT_CHILD, "--refuse-inet", "modbus=127.0.0.1:1502", "mqtt=127.0.0.1:1883"});
    ASSERT_TRUE(child.waitForOutput("running", Wait)) << child.errors();
    child.signal(SIGTERM);
    const int status = child.wait(Wait);
    if (status == 77)
        GTEST_SKIP() << "no seccomp filter here";
    EXPECT_EQ(status, 0);
    const auto errors = child.errors();
    EXPECT_EQ(countOf(errors, "\n"), 2u) << errors;
    EXPECT_EQ(countOf(errors, "the address family is refused"), 2u) << errors;
    EXPECT_NE(errors.find("kx-enc8d: modbus 127.0.0.1:1502:"), std::string::npos) << errors;
    EXPECT_NE(errors.find("kx-enc8d: mqtt:"), std::string::npos) << errors;
}

// A broker of a few lines on 127.0.0.1 that answers the CONNECT and then acknowledges a QoS 1
// PUBLISH only when told to: a broker that stalls without closing the connection.
class StallingBroker
{
public:
    StallingBroker()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            ::listen(m_listener, 1) == 0 &&
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            m_port = ntohs(a.sin_port);
    }
    ~StallingBroker() { hangUp(); }
    StallingBroker(const StallingBroker&) = delete;
    StallingBroker& operator=(const StallingBroker&) = delete;

    int port() const { return m_port; }

    // Takes the export's connection and answers its CONNECT.
    bool accept(int ms)
    {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, ms) != 1 ||
            (m_fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0)
            return false;
        std::uint8_t type = 0;
        std::string body;
        if (!packet(type, body, ms) || type != 0x10)
            return false;
        const std::uint8_t connack[] = {0x20, 0x02, 0x00, 0x00};
        return ::send(m_fd, connack, sizeof connack, MSG_NOSIGNAL) == sizeof connack;
    }

    // Reads what came within `ms` and acknowledges every QoS 1 PUBLISH in it.
    void acknowledge(int ms)
    {
        std::uint8_t type = 0;
        std::string body;
        while (packet(type, body, ms)) {
            if ((type & 0xF0) != 0x30 || ((type >> 1) & 3) != 1 || body.size() < 4)
                continue;
            const std::size_t topicLength =
                (std::uint8_t(body[0]) << 8 | std::uint8_t(body[1])) + std::size_t(2);
            if (body.size() < topicLength + 2)
                continue;
            const std::uint8_t puback[] = {0x40, 0x02, std::uint8_t(body[topicLength]),
                                           std::uint8_t(body[topicLength + 1])};
            ::send(m_fd, puback, sizeof puback, MSG_NOSIGNAL);
            ms = 0; // what is queued already, no more waiting
        }
    }

    void hangUp()
    {
        for (int* fd : {&m_fd, &m_listener})
            if (*fd >= 0) {
                ::close(*fd);
                *fd = -1;
            }
    }

private:
    bool fill(std::size_t size, int ms)
    {
        while (m_in.size() < size) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, ms) != 1)
                return false;
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            m_in.append(chunk, static_cast<std::size_t>(n));
        }
        return true;
    }

    // One whole control packet: its first byte and what follows the remaining length.
    bool packet(std::uint8_t& type, std::string& body, int ms)
    {
        std::size_t length = 0, at = 1;
        for (int shift = 0;; shift += 7, ++at) {
            if (!fill(at + 1, ms) || shift > 21)
                return false;
            length |= std::size_t(std::uint8_t(m_in[at]) & 0x7F) << shift;
            if (!(std::uint8_t(m_in[at]) & 0x80))
                break;
        }
        if (!fill(at + 1 + length, ms))
            return false;
        type = std::uint8_t(m_in[0]);
        body = m_in.substr(at + 1, length);
        m_in.erase(0, at + 1 + length);
        return true;
    }

    int m_listener = -1;
    int m_fd = -1;
    int m_port = 0;
    std::string m_in;
};

// QoS 1 behind a broker that stops acknowledging: the samples it holds are bounded (none queued
// in memory past the bound), and publishing goes on once the acknowledgements come again.
TEST(MqttExport, AStalledBrokerHoldsABoundedNumberOfSamples)
{
    StallingBroker broker;
    ASSERT_NE(broker.port(), 0);
    ClockSource source(1000);
    kxenc8d::MqttSettings settings;
    settings.enabled = true;
    settings.host = "127.0.0.1";
    settings.port = broker.port();
    settings.prefix = Prefix;
    settings.rate = 1000;
    settings.qos = 1;
    const auto publisher = kxenc8d::MqttPublisher::start(settings, source, 0x200, 1000);
    ASSERT_TRUE(publisher);
    ASSERT_TRUE(broker.accept(Wait));

    auto publishedPast = [&](std::uint64_t count, int ms, bool acknowledging) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (publisher->published() <= count && std::chrono::steady_clock::now() < deadline) {
            if (acknowledging)
                broker.acknowledge(10);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return publisher->published() > count;
    };
    // 100 unacknowledged at 1 kHz take 0.1 s; 300 ms more would hold 300 more without the bound.
    ASSERT_TRUE(publishedPast(99, Wait, false));
    EXPECT_FALSE(publishedPast(101, 300, false)) << publisher->published();
    const std::uint64_t held = publisher->published();
    EXPECT_TRUE(publishedPast(held + 50, Wait, true)) << publisher->published();
    broker.hangUp(); // no offline to wait for at the stop
    publisher->stop();
}

} // namespace
