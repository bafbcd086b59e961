#pragma once

// Looks up an optional function of the port library the process runs on. Programs find the
// library's optional questions (the granted window, card transactions, the claim of a card's
// ports) at run time, so a library that offers only InPortB and OutPortB still serves them.
//
// The global scope is asked first (programs linked against libtavix32.so.1, test doubles loaded
// into it). A module loaded with RTLD_LOCAL (a Python extension, a plugin) does not put its
// libraries there; for it the loaded libtavix32.so.1 is asked by its soname.

#include <dlfcn.h>

namespace tavix32 {

inline void* portLibrarySymbol(const char* name)
{
    if (void* found = dlsym(RTLD_DEFAULT, name))
        return found;
    // RTLD_NOLOAD: only a library already loaded answers; this never loads one.
    void* library = dlopen("libtavix32.so.1", RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    void* found = dlsym(library, name);
    dlclose(library);
    return found;
}

} // namespace tavix32
