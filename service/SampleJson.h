#pragma once

// A sample as the protocol writes it: {"class":"sample","seq":...,"time":...,"mono":...,
// "counts":[8],"speeds":[8]}. `time` is the wall clock in seconds since the epoch and `mono` the
// monotonic clock in seconds, both with microseconds; speeds in rpm with two decimals.

#include <string>

#include "Sample.h"

namespace kxenc8d {

// Appends the object, without a newline.
void appendSampleObject(std::string& out, const Sample& sample);

} // namespace kxenc8d
