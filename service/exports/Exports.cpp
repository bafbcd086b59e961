#include "Exports.h"

#include <arpa/inet.h>

#include <mosquitto.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "ModbusServer.h"
#include "MqttPublisher.h"
#include "PrivateFile.h"

namespace kxenc8d {

namespace {

// The service samples at 1 Hz to 10 kHz; a publishing rate is never above the sampler's.
constexpr double MaxRate = 10000;
constexpr int LowestUnprivilegedPort = 1024;
// Each Modbus client is a descriptor and 260 bytes; the bound keeps a unit's descriptor limit
// far away. An hour of silence is more than any poller's period.
constexpr int MaxModbusClients = 64;
constexpr int MaxIdleSeconds = 3600;

std::string quoted(std::string_view name, std::string_view value)
{
    return std::string(name) + " '" + std::string(value) + "'";
}

// "NNN" as a port 1-65535; empty string when fine, else what is wrong.
std::string parsePort(std::string_view text, int& port)
{
    int v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < 1 || v > 65535)
        return "the port must be a number from 1 to 65535";
    port = v;
    return {};
}

// Splits "HOST:PORT", "[V6]:PORT", and (portOptional) "HOST", "[V6]". The brackets are removed.
std::string splitHostPort(std::string_view value, bool portOptional, std::string& host,
                          std::string_view& portText, bool& bracketed)
{
    bracketed = false;
    portText = {};
    if (!value.empty() && value.front() == '[') {
        const auto close = value.find(']');
        if (close == std::string_view::npos)
            return "an IPv6 address in brackets lacks its ']'";
        host = std::string(value.substr(1, close - 1));
        bracketed = true;
        auto rest = value.substr(close + 1);
        if (rest.empty()) {
            if (!portOptional)
                return "no port: write ADDRESS:PORT";
            return {};
        }
        if (rest.front() != ':')
            return "after ']' comes ':PORT'";
        portText = rest.substr(1);
        return {};
    }
    const auto colon = value.find(':');
    if (colon != std::string_view::npos && value.find(':', colon + 1) != std::string_view::npos)
        return "an IPv6 address is written in brackets, as [::1]:1502";
    if (colon == std::string_view::npos) {
        if (!portOptional)
            return "no port: write ADDRESS:PORT";
        host = std::string(value);
        return {};
    }
    host = std::string(value.substr(0, colon));
    portText = value.substr(colon + 1);
    return {};
}

bool validHostName(const std::string& host)
{
    if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.')
        return false;
    for (char c : host)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '.' || c == '_'))
            return false;
    return true;
}

// What an export's address setting takes besides "off": HOST:PORT or [V6]:PORT, and how each
// export narrows that.
struct AddressRule
{
    bool portOptional; // a bare HOST or [V6]: port 0, the export's usual one
    // Why the host (brackets removed) is not one the export takes; empty when it is.
    std::string (*hostFault)(const std::string& host, bool bracketed);
    int lowestPort;
    const char* lowPortFault;
};

// "off" turns the export off and leaves its address as it was; anything else turns it on at
// `host` and `port`, or changes nothing and says what is wrong, after the setting's name and
// value.
std::string readAddress(std::string_view name, std::string_view value, const AddressRule& rule,
                        bool& enabled, std::string& host, int& port)
{
    if (value == "off") {
        enabled = false;
        return {};
    }
    std::string givenHost;
    std::string_view portText;
    bool bracketed = false;
    if (auto e = splitHostPort(value, rule.portOptional, givenHost, portText, bracketed);
        !e.empty())
        return quoted(name, value) + ": " + e;
    if (auto e = rule.hostFault(givenHost, bracketed); !e.empty())
        return quoted(name, value) + ": " + e;
    int givenPort = 0;
    // Left out only where the rule allows it: "HOST:" gives an empty port, not none.
    if (!rule.portOptional || !portText.empty() || (!value.empty() && value.back() == ':')) {
        if (auto e = parsePort(portText, givenPort); !e.empty())
            return quoted(name, value) + ": " + e;
        if (givenPort < rule.lowestPort)
            return quoted(name, value) + ": " + rule.lowPortFault;
    }
    enabled = true;
    host = givenHost;
    port = givenPort;
    return {};
}

// The Modbus server binds a numeric address of this machine, on a port a service may bind.
std::string modbusHostFault(const std::string& host, bool bracketed)
{
    unsigned char buf[16];
    const bool v4 = !bracketed && inet_pton(AF_INET, host.c_str(), buf) == 1;
    const bool v6 = bracketed && inet_pton(AF_INET6, host.c_str(), buf) == 1;
    if (!v4 && !v6)
        return "the address must be a numeric IPv4 address or an IPv6 address in brackets "
               "(127.0.0.1:1502, [::1]:1502)";
    return {};
}
const AddressRule ModbusAddress{false, modbusHostFault, LowestUnprivilegedPort,
                                "ports below 1024 are privileged and the service may not bind "
                                "them; use 1502 or another from 1024 up"};

// The MQTT broker is wherever a host name or address reaches; without a port, the usual one is
// chosen at start: 1883, or 8883 with TLS.
std::string mqttHostFault(const std::string& host, bool bracketed)
{
    unsigned char buf[16];
    if (bracketed ? inet_pton(AF_INET6, host.c_str(), buf) != 1 : !validHostName(host))
        return "not a host name or address";
    return {};
}
const AddressRule MqttAddress{true, mqttHostFault, 1, ""};

std::string applyModbus(ModbusSettings& m, std::string_view name, std::string_view value)
{
    return readAddress(name, value, ModbusAddress, m.enabled, m.address, m.port);
}

std::string applyMqttHost(MqttSettings& m, std::string_view name, std::string_view value)
{
    return readAddress(name, value, MqttAddress, m.enabled, m.host, m.port);
}

std::string applyRate(MqttSettings& m, std::string_view name, std::string_view value)
{
    double v = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (value.empty() || ec != std::errc() || end != value.data() + value.size() ||
        !std::isfinite(v) || v <= 0 || v > MaxRate)
        return quoted(name, value) + ": the rate must be a number of samples a second above 0 "
                                     "and at most 10000";
    m.rate = v;
    return {};
}

std::string applyPrefix(MqttSettings& m, std::string_view name, std::string_view value)
{
    const std::string prefix(value);
    if (prefix.empty() || prefix.front() == '/' || prefix.back() == '/' ||
        prefix.find_first_of("+#") != std::string::npos || prefix.find('\0') != std::string::npos ||
        mosquitto_pub_topic_check2((prefix + "/sample").c_str(), prefix.size() + 7) !=
            MOSQ_ERR_SUCCESS ||
        mosquitto_validate_utf8(prefix.data(), static_cast<int>(prefix.size())) != MOSQ_ERR_SUCCESS)
        return quoted(name, value) + ": a topic prefix is UTF-8 without '+', '#' or a leading "
                                     "or trailing '/'";
    m.prefix = prefix;
    return {};
}

} // namespace

std::vector<std::string> exportSettingNames()
{
    return {"modbus",       "modbus-max-clients", "modbus-idle-timeout",
            "mqtt",         "mqtt-prefix",        "mqtt-rate",
            "mqtt-qos",     "mqtt-cafile",        "mqtt-certfile",
            "mqtt-keyfile", "mqtt-user",          "mqtt-password-file"};
}

std::string applyExportSetting(ExportSettings& settings, std::string_view name,
                               std::string_view value)
{
    auto& m = settings.mqtt;
    const std::string path(value);
    if (name == "modbus")
        return applyModbus(settings.modbus, name, value);
    if (name == "modbus-max-clients" || name == "modbus-idle-timeout") {
        const bool clients = name == "modbus-max-clients";
        const int highest = clients ? MaxModbusClients : MaxIdleSeconds;
        int v = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), v);
        if (value.empty() || ec != std::errc() || end != value.data() + value.size() || v < 1 ||
            v > highest)
            return quoted(name, value) +
                   (clients ? ": a number of clients from 1 to "
                            : ": a number of seconds from 1 to ") +
                   std::to_string(highest);
        if (clients)
            settings.modbus.maxClients = v;
        else
            settings.modbus.idleTimeoutMs = v * 1000;
        return {};
    }
    if (name == "mqtt")
        return applyMqttHost(m, name, value);
    if (name == "mqtt-prefix")
        return applyPrefix(m, name, value);
    if (name == "mqtt-rate")
        return applyRate(m, name, value);
    if (name == "mqtt-qos") {
        if (value != "0" && value != "1")
            return quoted(name, value) + ": the quality of service must be 0 or 1";
        m.qos = value == "1" ? 1 : 0;
        return {};
    }
    if (name == "mqtt-cafile" || name == "mqtt-certfile") {
        if (auto e = checkReadableFile(path, std::string(name).c_str()); !e.empty())
            return e;
        (name == "mqtt-cafile" ? m.caFile : m.certFile) = path;
        return {};
    }
    if (name == "mqtt-keyfile") {
        if (auto e = checkPrivateFile(path, "mqtt-keyfile"); !e.empty())
            return e;
        m.keyFile = path;
        return {};
    }
    if (name == "mqtt-user") {
        for (unsigned char c : value)
            if (c < 0x20 || c == 0x7f)
                return std::string(name) + ": a user name without control characters";
        if (value.empty() || value.size() > 256 ||
            mosquitto_validate_utf8(value.data(), static_cast<int>(value.size())) !=
                MOSQ_ERR_SUCCESS)
            return quoted(name, value) + ": a user name is 1 to 256 bytes of UTF-8";
        m.user = std::string(value);
        return {};
    }
    if (name == "mqtt-password-file") {
        if (auto e = checkPrivateFile(path, "mqtt-password-file"); !e.empty())
            return e;
        m.passwordFile = path;
        return {};
    }
    return std::string(name) + ": not a setting of the exports";
}

namespace {

// What is wrong with the settings as a whole, once every one of them is applied.
std::string mqttMismatch(const MqttSettings& m)
{
    if (!m.passwordFile.empty() && m.user.empty())
        return "mqtt-password-file needs mqtt-user";
    if (!m.keyFile.empty() && m.certFile.empty())
        return "mqtt-keyfile needs mqtt-certfile";
    if (!m.certFile.empty() && m.keyFile.empty())
        return "mqtt-certfile needs mqtt-keyfile";
    if (!m.certFile.empty() && m.caFile.empty())
        return "a client certificate needs mqtt-cafile (TLS)";
    if (m.qos != 0 && m.qos != 1)
        return "mqtt-qos must be 0 or 1";
    if (!(m.rate > 0))
        return "mqtt-rate must be above 0";
    return {};
}

class RunningExports : public Exports
{
public:
    std::unique_ptr<ModbusServer> modbus;
    std::unique_ptr<MqttPublisher> mqtt;

    ~RunningExports() override { stop(); }

    void stop() override
    {
        if (mqtt)
            mqtt->stop();
        modbus.reset();
    }
};

} // namespace

std::unique_ptr<Exports> startExports(const ExportSettings& settings, const SampleSource& source,
                                      unsigned base, double serviceRate)
{
    auto running = std::make_unique<RunningExports>();
    if (settings.modbus.enabled)
        running->modbus = ModbusServer::start(settings.modbus, source);
    if (settings.mqtt.enabled) {
        if (auto e = mqttMismatch(settings.mqtt); !e.empty())
            std::fprintf(stderr, "kx-enc8d: mqtt: %s; going on without the MQTT export\n",
                         e.c_str());
        else
            running->mqtt = MqttPublisher::start(settings.mqtt, source, base, serviceRate);
    }
    return running;
}

} // namespace kxenc8d
