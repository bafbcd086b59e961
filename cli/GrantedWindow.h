#pragma once

#include <cstdint>
#include <string>

// Under kx-enc8-ports the process may use only the ports it was granted. Returns why the card
// at `base` lies outside that window, or an empty text when all its ports lie inside (or the
// port library names no window).
std::string grantedWindowRefusal(std::uint16_t base);
