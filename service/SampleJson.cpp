/*
 * Writes a sample as one JSON object, appending each field in a fixed order to the caller's
 * string.
 */
#include "SampleJson.h"

#include <cstdio>

#include "Json.h"

namespace kxenc8d {

namespace {

// Nanoseconds as seconds with six decimals, exactly (no trip through a double).
void appendMicroseconds(std::string& out, std::int64_t ns)
{
    std::int64_t us = ns / 1000;
    // The sign is written first because the whole seconds may be 0 and lose it: -1500 ns becomes
    // -1 µs and prints as -0.000001. Digits below a microsecond are cut, not rounded.
    if (us < 0) {
        out += '-';
        us = -us;
    }
    char buffer[32];
    const int n =
        std::snprintf(buffer, sizeof buffer, "%lld.%06lld", static_cast<long long>(us / 1000000),
                      static_cast<long long>(us % 1000000));
    out.append(buffer, n);
}

} // namespace

void appendSampleObject(std::string& out, const Sample& sample)
{
    out += "{\"class\":\"sample\",\"seq\":";
    appendJsonInteger(out, static_cast<std::int64_t>(sample.seq));
    out += ",\"time\":";
    appendMicroseconds(out, sample.wallNs);
    out += ",\"mono\":";
    appendMicroseconds(out, sample.monoNs);
    out += ",\"counts\":[";
    for (std::size_t i = 0; i < sample.counts.size(); ++i) {
        if (i)
            out += ',';
        appendJsonInteger(out, sample.counts[i]);
    }
    out += "],\"speeds\":[";
    for (std::size_t i = 0; i < sample.speeds.size(); ++i) {
        if (i)
            out += ',';
        // A speed that is not finite comes out as null, so the array keeps its length.
        appendJsonNumber(out, sample.speeds[i], 2);
    }
    out += "]}";
}

} // namespace kxenc8d
