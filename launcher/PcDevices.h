#pragma once

// The PC's fixed devices above the first 100 ports that a card's window can reach. One table
// for both the launcher's rule and the configuration's comment, which lists every overlap of
// every base the configuration may list.
//
// Devices with a keyword hand over more than a card's ports: the disk controllers (raw disk
// access is root's), the floppy controllers, the display adapter. A base whose window reaches
// one is granted only when its configuration line carries that keyword. The others are named in
// the comment only.

#include <vector>

#include "KxEnc8Card.h"

namespace kxports {

struct FixedDevice
{
    unsigned first, last;
    const char* name;
    const char* keyword; // nullptr: named in the comment, granted without a word
};

inline constexpr const char* DiskKeyword = "overlaps-disk-controller";
inline constexpr const char* FloppyKeyword = "overlaps-floppy-controller";
inline constexpr const char* DisplayKeyword = "overlaps-display-adapter";

inline constexpr FixedDevice FixedDevices[] = {
    {0x170, 0x177, "the secondary disk controller", DiskKeyword},
    {0x1F0, 0x1F7, "the primary disk controller", DiskKeyword},
    {0x376, 0x376, "the secondary disk controller's control port", DiskKeyword},
    {0x3F6, 0x3F6, "the primary disk controller's control port", DiskKeyword},
    {0x370, 0x375, "the secondary floppy controller", FloppyKeyword},
    {0x377, 0x377, "the secondary floppy controller", FloppyKeyword},
    {0x3F0, 0x3F5, "the primary floppy controller", FloppyKeyword},
    {0x3F7, 0x3F7, "the primary floppy controller", FloppyKeyword},
    {0x3B0, 0x3DF, "the display adapter", DisplayKeyword},
    {0x200, 0x207, "the game port", nullptr},
    {0x220, 0x22F, "a sound card", nullptr},
    {0x278, 0x27F, "the second parallel port", nullptr},
    {0x2E8, 0x2EF, "the fourth serial port", nullptr},
    {0x2F8, 0x2FF, "the second serial port", nullptr},
    {0x330, 0x331, "a MIDI interface", nullptr},
    {0x378, 0x37F, "the first parallel port", nullptr},
    {0x388, 0x38B, "FM synthesis", nullptr},
    {0x3E8, 0x3EF, "the third serial port", nullptr},
    {0x3F8, 0x3FF, "the first serial port", nullptr},
};

// The fixed devices the card's window at `base` reaches.
inline std::vector<FixedDevice> overlaps(unsigned base)
{
    std::vector<FixedDevice> found;
    const unsigned last = kxenc8::lastPort(base);
    for (const FixedDevice& device : FixedDevices)
        if (device.first <= last && base <= device.last)
            found.push_back(device);
    return found;
}

} // namespace kxports
