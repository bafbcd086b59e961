// A stand-in for the maker's bus driver library, built as libREZERE.so in its
// own directory so that LD_LIBRARY_PATH picks it. Built twice: with every entry
// point, and without RelOutPortDWord (REZERE_STUB_WITHOUT_RELOUTPORTDWORD).
//
// Each entry point returns its own number, so no two share an address.
// GetNumCards answers REZERE_STUB_CARDS (read at each call), 2 when unset.

#include <cstdint>
#include <cstdlib>

namespace {

int loads = 0;

__attribute__((constructor)) void countLoad()
{
    ++loads;
}

} // namespace

extern "C" {

// How often the loader initialised this library: stays 1 however often it is
// opened again while loaded.
int RezereStubLoadCount()
{
    return loads;
}

std::int32_t GetNumCards()
{
    const char* cards = std::getenv("REZERE_STUB_CARDS");
    return cards != nullptr ? static_cast<std::int32_t>(std::atoi(cards)) : 2;
}

int QueryCardInfo()
{
    return 2;
}
int QueryBARBase()
{
    return 3;
}
int WaitForIRQ()
{
    return 4;
}
int COSWaitForIRQ()
{
    return 5;
}
int WDGHandleIRQ()
{
    return 6;
}
int AbortRequest()
{
    return 7;
}
int CloseCard()
{
    return 8;
}
int WDGInit()
{
    return 9;
}
int WDGSetTimeout()
{
    return 10;
}
int WDGSetResetDuration()
{
    return 11;
}
int WDGPet()
{
    return 12;
}
int WDGReadTemp()
{
    return 13;
}
int WDGReadStatus()
{
    return 14;
}
int WDGStart()
{
    return 15;
}
int WDGStop()
{
    return 16;
}
int EmergencyReboot()
{
    return 17;
}
int InPortB()
{
    return 18;
}
int OutPortB()
{
    return 19;
}
int InPort()
{
    return 20;
}
int OutPort()
{
    return 21;
}
int InPortL()
{
    return 22;
}
int OutPortL()
{
    return 23;
}
int InPortDWord()
{
    return 24;
}
int OutPortDWord()
{
    return 25;
}
int RelInPortB()
{
    return 26;
}
int RelOutPortB()
{
    return 27;
}
int RelInPort()
{
    return 28;
}
int RelOutPort()
{
    return 29;
}
int RelInPortL()
{
    return 30;
}
int RelOutPortL()
{
    return 31;
}
int RelInPortDWord()
{
    return 32;
}
#ifndef REZERE_STUB_WITHOUT_RELOUTPORTDWORD
int RelOutPortDWord()
{
    return 33;
}
#endif

} // extern "C"
