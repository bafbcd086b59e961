/*
 * Turns one sample into the JSON text of an MQTT message and builds the default topic prefix, as
 * plain strings with no shared state.
 */
#include "MqttPayload.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace kxenc8d {

namespace {

// Appends v rounded to two decimals: 12.346 becomes 1235 hundredths and prints as 12.35.
void appendNumber(std::string& out, double v)
{
    if (!std::isfinite(v))
        v = 0; // JSON has no infinity; a speed is never one unless the clock broke
    v = std::round(v * 100) / 100;
    // True for negative zero too: -0.004 rounds to -0, and the assignment drops its sign.
    if (v == 0)
        v = 0; // no "-0.00"
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    out.append(buf, r.ptr);
}

} // namespace

std::string samplePayload(const Sample& sample)
{
    std::string out;
    out.reserve(256);
    char buf[64];
    std::snprintf(buf, sizeof buf, "{\"seq\":%" PRIu64 ",\"time\":", sample.seq);
    out += buf;
    // Floor division, so a time before the epoch still reads as seconds plus positive micros.
    std::int64_t us = sample.wallNs / 1000;
    if (sample.wallNs % 1000 < 0)
        --us;
    std::int64_t s = us / 1000000;
    std::int64_t frac = us % 1000000;
    if (frac < 0) {
        --s;
        frac += 1000000;
    }
    // The %06 keeps the fraction's leading zeros: 5000042 microseconds give s 5 and frac 42,
    // printed as 5.000042.
    std::snprintf(buf, sizeof buf, "%" PRId64 ".%06" PRId64, s, frac);
    out += buf;
    out += ",\"counts\":[";
    for (std::size_t i = 0; i < sample.counts.size(); ++i) {
        if (i)
            out += ',';
        out += std::to_string(sample.counts[i]);
    }
    out += "],\"speeds\":[";
    for (std::size_t i = 0; i < sample.speeds.size(); ++i) {
        if (i)
            out += ',';
        appendNumber(out, sample.speeds[i]);
    }
    out += "]}";
    return out;
}

std::string defaultTopicPrefix(const std::string& hostname, unsigned base)
{
    std::string host = hostname.empty() ? std::string("localhost") : hostname;
    // A '/' would add a topic level, and '+' and '#' are wildcards, barred from a topic one
    // publishes to: plant/a with base 0x300 gives kx-enc8/plant_a/300.
    for (char& c : host)
        if (c == '+' || c == '#' || c == '/')
            c = '_';
    char b[16];
    std::snprintf(b, sizeof b, "%03X", base);
    return "kx-enc8/" + host + "/" + b;
}

} // namespace kxenc8d
