#pragma once
// Run-time binding of the maker's bus driver library (libREZERE.so). The library
// is looked up only when a feature asks for it, so the programs start and run
// whether or not the driver package is installed.
//
// Every entry point starts as none. Tests may assign any of them (and
// DriverBound) to stand in for the library.

#include <cstdint>

namespace LLREZERE {

// The one entry point the system calls: the number of the family's cards the
// driver has found; 0 or less means none.
using TGetNumCards = std::int32_t (*)();
// The other entry points are bound but never called; their signatures belong
// to the driver package.
using TDriverEntry = void (*)();

// In the library's lookup order.
inline TGetNumCards GetNumCards = nullptr;
inline TDriverEntry QueryCardInfo = nullptr;
inline TDriverEntry QueryBARBase = nullptr;
inline TDriverEntry WaitForIRQ = nullptr;
inline TDriverEntry COSWaitForIRQ = nullptr;
inline TDriverEntry WDGHandleIRQ = nullptr;
inline TDriverEntry AbortRequest = nullptr;
inline TDriverEntry CloseCard = nullptr;
inline TDriverEntry WDGInit = nullptr;
inline TDriverEntry WDGSetTimeout = nullptr;
inline TDriverEntry WDGSetResetDuration = nullptr;
inline TDriverEntry WDGPet = nullptr;
inline TDriverEntry WDGReadTemp = nullptr;
inline TDriverEntry WDGReadStatus = nullptr;
inline TDriverEntry WDGStart = nullptr;
inline TDriverEntry WDGStop = nullptr;
inline TDriverEntry EmergencyReboot = nullptr;
inline TDriverEntry InPortB = nullptr;
inline TDriverEntry OutPortB = nullptr;
inline TDriverEntry InPort = nullptr;
inline TDriverEntry OutPort = nullptr;
inline TDriverEntry InPortL = nullptr;
inline TDriverEntry OutPortL = nullptr;
inline TDriverEntry InPortDWord = nullptr;
inline TDriverEntry OutPortDWord = nullptr;
inline TDriverEntry RelInPortB = nullptr;
inline TDriverEntry RelOutPortB = nullptr;
inline TDriverEntry RelInPort = nullptr;
inline TDriverEntry RelOutPort = nullptr;
inline TDriverEntry RelInPortL = nullptr;
inline TDriverEntry RelOutPortL = nullptr;
inline TDriverEntry RelInPortDWord = nullptr;
inline TDriverEntry RelOutPortDWord = nullptr;

// True once one binding found all 33 entry points.
inline bool DriverBound = false;

// Returns at once when DriverBound. Otherwise loads the library with the
// system's usual search order and looks up all 33 names, storing each result
// (found or none); DriverBound tells whether all were found. When the library
// cannot be loaded, nothing changes. The library is never unloaded: a found
// entry point stays callable for the life of the process. Never throws.
void BindDriverLibrary() noexcept;

} // namespace LLREZERE
