#pragma once

#include <vector>

#include "CardAccess.h"
#include "Tool.h"

// kx-enc8 flags: each given channel's flag register, in hexadecimal and bit by bit with the bit's
// name and meaning. The channels are checked already.
int runFlags(ToolEnvironment& env, CardAccess& card, const std::vector<int>& channels);
