#pragma once

#include <vector>

#include "CardAccess.h"
#include "Tool.h"

// kx-enc8 mode: the quadrature multiplier of the given channels' chips. The command reaches both
// axes of a chip, so it says which two channels now count with it. Everything is checked already.
int runMode(ToolEnvironment& env, CardAccess& card, const std::vector<int>& channels,
            int multiplier);
