#pragma once

// kxenc8.Service: the card through the card service kx-enc8d, with the calls of Card it carries.
// The module gives it what Card's answers are made of, so both return the same types.

#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "CardAccess.h"
#include "CounterChips.h"

struct ServiceAnswers
{
    // A Sample: seconds since the stream's first reading, and the channels' counts and speeds
    // from the service's reading, in the order of channels.
    std::function<pybind11::object(double time, const std::vector<int>& channels,
                                   const CardReading& reading)>
        sample;
    std::function<pybind11::object(std::uint8_t flags)> flags;     // a Flag
    std::function<pybind11::object(const CardProbe& probe)> probe; // a Probe
};

// Adds Service, its stream and ServiceError (an OSError) to the module.
void addService(pybind11::module_& m, ServiceAnswers answers);
