// A program of a user's own, linked the old way (-Wl,--disable-new-dtags: DT_RPATH) against the
// simulated library's folder, which the loader then searches before LD_LIBRARY_PATH. Started on
// the real card's ports it must never show the simulated card's counts: it reads the card's
// first port and prints what it got.

#include <cstdio>

#include "tavix32.h"

int main()
{
    std::printf("read %02X\n", InPortB(0x300));
    return 0;
}
