#include "SimulationRefusal.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "PortWindow.h"

namespace tavix32 {

void refuseSimulationInGrantedProcess()
{
    // The launcher names the window it granted; nobody else starts a program with it. Counts
    // from the simulated card shown as the card's while the real ports are held would be
    // taken for the card's own.
    const char* window = std::getenv(PortWindowVariable);
    if (!window)
        return;
    Dl_info self{};
    const char* path =
        dladdr(reinterpret_cast<void*>(&refuseSimulationInGrantedProcess), &self) && self.dli_fname
            ? self.dli_fname
            : "libtavix32.so.1";
    std::fprintf(
        stderr,
        "libtavix32: kx-enc8-ports granted this program the real card's I/O ports %.20s, but it "
        "loaded the simulated card's library %s: its own RPATH (DT_RPATH, linked with "
        "-Wl,--disable-new-dtags) names that folder, which the loader searches before the "
        "hardware library on LD_LIBRARY_PATH. Link it with a RUNPATH (the linker's default) or "
        "without that path; nothing was read from the card.\n",
        window, path);
    _exit(EXIT_FAILURE);
}

} // namespace tavix32
