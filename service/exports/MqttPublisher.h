#pragma once

// The MQTT export: publishes the service's latest sample to a broker the plant runs, from a
// thread of its own. `<prefix>/state` is retained "online" while connected, "offline" before a
// clean disconnect and as the will for an unclean one; `<prefix>/sample` carries a sample at the
// configured rate, never the same one twice. A broker that is down or goes away is retried with a
// doubling delay up to the settings' cap; the loss and the return are each said once.

#include <cstdint>
#include <memory>
#include <string>

#include "Exports.h"

namespace kxenc8d {

class MqttPublisher
{
public:
    // Empty, after one line on standard error, when the settings cannot work (a password file
    // others can read, TLS files libmosquitto refuses, the address family refused by the
    // sandbox). A broker that cannot be reached yet is not a failure: it is retried.
    static std::unique_ptr<MqttPublisher> start(const MqttSettings& settings,
                                                const SampleSource& source, unsigned base,
                                                double serviceRate);
    ~MqttPublisher(); // stop(), if not done
    MqttPublisher(const MqttPublisher&) = delete;
    MqttPublisher& operator=(const MqttPublisher&) = delete;

    // Publishes the retained "offline" (waiting a bounded time for the broker's ack) and
    // disconnects cleanly, so the broker does not send the will.
    void stop();

    const std::string& prefix() const;
    // Samples handed to the library for sending so far (for the benchmark's count).
    std::uint64_t published() const;

private:
    struct Impl;
    explicit MqttPublisher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

} // namespace kxenc8d
