#include "GrantedWindow.h"

#include <cstdio>

#include "CounterChips.h"
#include "PortWindow.h"

std::string grantedWindowRefusal(std::uint16_t base)
{
    const tavix32::PortWindow window = tavix32::grantedPortWindow();
    if (window.contains(base, CardLastPortOffset + 1u))
        return {};
    char granted[16];
    tavix32::formatPortWindow(window.first, window.last, granted);
    char text[200];
    std::snprintf(text, sizeof text,
                  "this process was granted only the I/O ports %s; the card at %X needs %X-%X. "
                  "Start it again with kx-enc8-ports --base %X (the base must be listed in "
                  "/etc/kx-enc8/ports.conf).",
                  granted, base, base, base + CardLastPortOffset, base);
    return text;
}
