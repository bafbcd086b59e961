#pragma once

// The texts the MQTT export publishes.

#include <string>

#include "Sample.h"

namespace kxenc8d {

// `…/sample`: {"seq":N,"time":S.UUUUUU,"counts":[8],"speeds":[8]}, the time in seconds since the
// epoch with microseconds, speeds in rpm with two decimals (the Modbus map's resolution).
// Locale-independent.
std::string samplePayload(const Sample& sample);

// The default topic prefix: kx-enc8/<hostname>/<BASE>, BASE as three upper-case hex digits. A
// character MQTT reserves in topics ('+', '#', '/') in the host name becomes '_'.
std::string defaultTopicPrefix(const std::string& hostname, unsigned base);

} // namespace kxenc8d
