#include "LLREZERE.h"

#include <dlfcn.h>

#include <iterator>
#include <type_traits>

namespace LLREZERE {

namespace {

// The maker's driver library under its Linux name.
constexpr const char* LibraryName = "libREZERE.so";

template <auto* Slot> void store(void* symbol)
{
    // POSIX guarantees that a dlsym result converts to a function pointer.
    *Slot = reinterpret_cast<std::remove_pointer_t<decltype(Slot)>>(symbol);
}

struct EntryPoint
{
    const char* name;
    void (*assign)(void*);
};

// The exported names, matched exactly (case included), in lookup order.
constexpr EntryPoint EntryPoints[] = {
    {"GetNumCards", &store<&GetNumCards>},
    {"QueryCardInfo", &store<&QueryCardInfo>},
    {"QueryBARBase", &store<&QueryBARBase>},
    {"WaitForIRQ", &store<&WaitForIRQ>},
    {"COSWaitForIRQ", &store<&COSWaitForIRQ>},
    {"WDGHandleIRQ", &store<&WDGHandleIRQ>},
    {"AbortRequest", &store<&AbortRequest>},
    {"CloseCard", &store<&CloseCard>},
    {"WDGInit", &store<&WDGInit>},
    {"WDGSetTimeout", &store<&WDGSetTimeout>},
    {"WDGSetResetDuration", &store<&WDGSetResetDuration>},
    {"WDGPet", &store<&WDGPet>},
    {"WDGReadTemp", &store<&WDGReadTemp>},
    {"WDGReadStatus", &store<&WDGReadStatus>},
    {"WDGStart", &store<&WDGStart>},
    {"WDGStop", &store<&WDGStop>},
    {"EmergencyReboot", &store<&EmergencyReboot>},
    {"InPortB", &store<&InPortB>},
    {"OutPortB", &store<&OutPortB>},
    {"InPort", &store<&InPort>},
    {"OutPort", &store<&OutPort>},
    {"InPortL", &store<&InPortL>},
    {"OutPortL", &store<&OutPortL>},
    {"InPortDWord", &store<&InPortDWord>},
    {"OutPortDWord", &store<&OutPortDWord>},
    {"RelInPortB", &store<&RelInPortB>},
    {"RelOutPortB", &store<&RelOutPortB>},
    {"RelInPort", &store<&RelInPort>},
    {"RelOutPort", &store<&RelOutPort>},
    {"RelInPortL", &store<&RelInPortL>},
    {"RelOutPortL", &store<&RelOutPortL>},
    {"RelInPortDWord", &store<&RelInPortDWord>},
    {"RelOutPortDWord", &store<&RelOutPortDWord>},
};

static_assert(std::size(EntryPoints) == 33, "the driver library exports 33 entry points");

} // namespace

void BindDriverLibrary() noexcept
{
    if (DriverBound)
        return;
    // The handle is deliberately not kept and never closed: bound entry points
    // must stay valid for the life of the process. A later call while unbound
    // loads again, which only raises the loader's reference count.
    void* library = dlopen(LibraryName, RTLD_NOW);
    if (library == nullptr)
        return;
    bool all = true;
    for (const EntryPoint& entry : EntryPoints) {
        void* symbol = dlsym(library, entry.name);
        entry.assign(symbol);
        all = all && symbol != nullptr;
    }
    DriverBound = all;
}

} // namespace LLREZERE
