/*
 * Words the refusal from CheckGrantedWindow as a message with the granted ports, the card's ports
 * and the command to restart with.
 */
#include "GrantedWindow.h"

#include <cstdio>

#include "CounterChips.h"
#include "PortWindow.h"

std::string grantedWindowRefusal(std::uint16_t base)
{
    const std::optional<GrantedWindowRefusal> refusal = CheckGrantedWindow(base);
    if (!refusal)
        return {};
    char granted[16];
    tavix32::formatPortWindow(refusal->grantedFirst, refusal->grantedLast, granted);
    char text[200];
    // A message longer than 199 characters would be cut short, not written past the buffer.
    std::snprintf(text, sizeof text,
                  "this process was granted only the I/O ports %s; the card at %X needs %X-%X. "
                  "Start it again with kx-enc8-ports --base %X (the base must be listed in "
                  "/etc/kx-enc8/ports.conf).",
                  granted, base, refusal->cardFirst, refusal->cardLast, base);
    return text;
}
