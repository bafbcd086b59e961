#pragma once

// kx-enc8d from its command line to its exit: the settings read, the card's ports asked for,
// the socket taken (from systemd, or bound here), the sampler and the exports started, the
// clients served until SIGTERM or SIGINT, everything stopped in order. Returns the exit status.

#include <string>
#include <vector>

namespace kxenc8d {

int runService(const std::vector<std::string>& args);

} // namespace kxenc8d
