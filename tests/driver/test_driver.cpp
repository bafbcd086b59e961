#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "LLREZERE.h"

// Each suite runs in its own process with LD_LIBRARY_PATH pointing at one stub
// (see CMakeLists.txt): the loader reads it only at process start, and the
// binding's state is process-wide.

namespace {

struct Slot
{
    const char* name;
    void* (*value)();
};

template <auto* Var> void* valueOf()
{
    return reinterpret_cast<void*>(*Var);
}

// The library's exported names and the variable each must land in.
const Slot Slots[] = {
    {"GetNumCards", &valueOf<&LLREZERE::GetNumCards>},
    {"QueryCardInfo", &valueOf<&LLREZERE::QueryCardInfo>},
    {"QueryBARBase", &valueOf<&LLREZERE::QueryBARBase>},
    {"WaitForIRQ", &valueOf<&LLREZERE::WaitForIRQ>},
    {"COSWaitForIRQ", &valueOf<&LLREZERE::COSWaitForIRQ>},
    {"WDGHandleIRQ", &valueOf<&LLREZERE::WDGHandleIRQ>},
    {"AbortRequest", &valueOf<&LLREZERE::AbortRequest>},
    {"CloseCard", &valueOf<&LLREZERE::CloseCard>},
    {"WDGInit", &valueOf<&LLREZERE::WDGInit>},
    {"WDGSetTimeout", &valueOf<&LLREZERE::WDGSetTimeout>},
    {"WDGSetResetDuration", &valueOf<&LLREZERE::WDGSetResetDuration>},
    {"WDGPet", &valueOf<&LLREZERE::WDGPet>},
    {"WDGReadTemp", &valueOf<&LLREZERE::WDGReadTemp>},
    {"WDGReadStatus", &valueOf<&LLREZERE::WDGReadStatus>},
    {"WDGStart", &valueOf<&LLREZERE::WDGStart>},
    {"WDGStop", &valueOf<&LLREZERE::WDGStop>},
    {"EmergencyReboot", &valueOf<&LLREZERE::EmergencyReboot>},
    {"InPortB", &valueOf<&LLREZERE::InPortB>},
    {"OutPortB", &valueOf<&LLREZERE::OutPortB>},
    {"InPort", &valueOf<&LLREZERE::InPort>},
    {"OutPort", &valueOf<&LLREZERE::OutPort>},
    {"InPortL", &valueOf<&LLREZERE::InPortL>},
    {"OutPortL", &valueOf<&LLREZERE::OutPortL>},
    {"InPortDWord", &valueOf<&LLREZERE::InPortDWord>},
    {"OutPortDWord", &valueOf<&LLREZERE::OutPortDWord>},
    {"RelInPortB", &valueOf<&LLREZERE::RelInPortB>},
    {"RelOutPortB", &valueOf<&LLREZERE::RelOutPortB>},
    {"RelInPort", &valueOf<&LLREZERE::RelInPort>},
    {"RelOutPort", &valueOf<&LLREZERE::RelOutPort>},
    {"RelInPortL", &valueOf<&LLREZERE::RelInPortL>},
    {"RelOutPortL", &valueOf<&LLREZERE::RelOutPortL>},
    {"RelInPortDWord", &valueOf<&LLREZERE::RelInPortDWord>},
    {"RelOutPortDWord", &valueOf<&LLREZERE::RelOutPortDWord>},
};

// The library as the loader already holds it (null when it is not loaded);
// opening with RTLD_NOLOAD never loads it.
void* loadedLibrary()
{
    return dlopen("libREZERE.so", RTLD_NOW | RTLD_NOLOAD);
}

// Every variable holds exactly what the library exports under its name.
void expectEntriesMatch(void* library)
{
    for (const Slot& slot : Slots) {
        SCOPED_TRACE(slot.name);
        EXPECT_EQ(slot.value(), dlsym(library, slot.name));
    }
}

std::int32_t fakeCount()
{
    return 7;
}

void fakeEntry() {}

TEST(MissingLibrary, NothingBoundHoweverOftenCalled)
{
    for (int call = 0; call < 3; ++call) {
        LLREZERE::BindDriverLibrary();
        EXPECT_FALSE(LLREZERE::DriverBound);
        for (const Slot& slot : Slots)
            EXPECT_EQ(slot.value(), nullptr) << slot.name;
    }
    EXPECT_EQ(loadedLibrary(), nullptr);

    // A failed load leaves what a caller stored alone.
    LLREZERE::GetNumCards = &fakeCount;
    LLREZERE::BindDriverLibrary();
    EXPECT_EQ(LLREZERE::GetNumCards, &fakeCount);
    EXPECT_FALSE(LLREZERE::DriverBound);
}

TEST(CompleteLibrary, BindsAllOnceAndNeverAgain)
{
    unsetenv("REZERE_STUB_CARDS");
    LLREZERE::BindDriverLibrary();
    ASSERT_TRUE(LLREZERE::DriverBound);
    void* library = loadedLibrary();
    ASSERT_NE(library, nullptr);
    expectEntriesMatch(library);
    EXPECT_EQ(LLREZERE::GetNumCards(), 2);

    const auto loads = reinterpret_cast<int (*)()>(dlsym(library, "RezereStubLoadCount"));
    ASSERT_NE(loads, nullptr);
    EXPECT_EQ(loads(), 1);

    // Bound: a second call must look nothing up again.
    LLREZERE::QueryCardInfo = &fakeEntry;
    LLREZERE::BindDriverLibrary();
    EXPECT_EQ(LLREZERE::QueryCardInfo, &fakeEntry);
    EXPECT_TRUE(LLREZERE::DriverBound);
    EXPECT_EQ(loads(), 1);
}

TEST(PartialLibrary, UnboundButFoundEntriesUsable)
{
    LLREZERE::BindDriverLibrary();
    EXPECT_FALSE(LLREZERE::DriverBound);
    void* library = loadedLibrary();
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(LLREZERE::RelOutPortDWord, nullptr);
    expectEntriesMatch(library);
    ASSERT_NE(LLREZERE::GetNumCards, nullptr);
    setenv("REZERE_STUB_CARDS", "5", 1);
    EXPECT_EQ(LLREZERE::GetNumCards(), 5);

    // Not bound: the next call tries again and looks every name up anew.
    LLREZERE::GetNumCards = nullptr;
    LLREZERE::BindDriverLibrary();
    EXPECT_FALSE(LLREZERE::DriverBound);
    EXPECT_NE(LLREZERE::GetNumCards, nullptr);
    EXPECT_EQ(LLREZERE::GetNumCards,
              reinterpret_cast<LLREZERE::TGetNumCards>(dlsym(library, "GetNumCards")));
}

} // namespace
