// The shipped build's seam: real x86 port instructions, the system's lock folder and group.

#include "HardwareSeam.h"

#include <sys/io.h>

#include "CardLock.h"

namespace tavix32::hardware {

namespace {

unsigned char portIn(unsigned short port)
{
    return inb(port);
}
void portOut(unsigned char value, unsigned short port)
{
    outb(value, port);
}

} // namespace

const Seam seam = {portIn, portOut, CardLockDir, CardLockGroup, 2000};

} // namespace tavix32::hardware
