#pragma once

// The service's network exports: Modbus TCP for the plant's controllers and MQTT to its broker.
// Both are read-only views of the service's one sampler, off unless configured, and never hold
// the sampler or the socket clients up: a peer that stalls, lies or vanishes loses alone.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Sample.h"

namespace kxenc8d {

struct ModbusSettings
{
    bool enabled = false;
    std::string address; // numeric IPv4 or IPv6 address to listen on
    int port = 0;
    int maxClients = 8;
    int idleTimeoutMs = 60000; // a client that sends nothing this long is closed
};

struct MqttSettings
{
    bool enabled = false;
    std::string host;
    int port = 0;                          // 0: the usual one, 1883, or 8883 with TLS
    std::string prefix;                    // empty: kx-enc8/<hostname>/<BASE>
    double rate = 10;                      // samples a second, never above the service's own rate
    int qos = 0;                           // 0 or 1
    std::string caFile, certFile, keyFile; // TLS, all optional but cafile turns TLS on
    std::string user;
    std::string passwordFile;  // the password is read from this file, never from the settings
    int reconnectCapMs = 5000; // the longest wait between two tries of a lost broker
};

struct ExportSettings
{
    ModbusSettings modbus;
    MqttSettings mqtt;
};

// The settings' names, as a configuration file key and as a command-line option alike:
// "modbus" (ADDRESS:PORT, or off), "modbus-max-clients", "modbus-idle-timeout" (seconds),
// "mqtt" (HOST[:PORT], or off), "mqtt-prefix", "mqtt-rate", "mqtt-qos", "mqtt-cafile",
// "mqtt-certfile", "mqtt-keyfile", "mqtt-user", "mqtt-password-file".
std::vector<std::string> exportSettingNames();

// Applies one setting by name. Returns an empty string when done, else one line saying what is
// wrong with the value. A name exportSettingNames() does not list is the caller's fault.
std::string applyExportSetting(ExportSettings& settings, std::string_view name,
                               std::string_view value);

// The running exports. Made once the service samples; stopped (MQTT's retained "offline"
// published first) before the service ends. Problems at start or while running are reported on
// standard error in one line each; a refused export leaves the service running without it.
class Exports
{
public:
    virtual ~Exports() = default;
    // Call on a clean shutdown (SIGTERM) before destruction; destruction alone also stops.
    virtual void stop() = 0;
};

// `base` names the card (the MQTT prefix's <BASE>), `serviceRate` the sampler's rate. Never
// empty: an export that cannot start is left out after its one line. `source` must outlive the
// returned exports; each export reads it from a thread of its own.
std::unique_ptr<Exports> startExports(const ExportSettings& settings, const SampleSource& source,
                                      unsigned base, double serviceRate);

} // namespace kxenc8d
