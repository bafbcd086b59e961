// kx-enc8-ports: see Launcher.h. The configuration file, the hardware library's and the
// programs' folders and the log socket are this build's own (installed, or the build tree's).

#include "Launcher.h"

int main(int argc, char** argv)
{
    return kxports::launcherMain(
        argc, argv,
        {KX_PORTS_CONFIG_FILE, KX_PORTS_HARDWARE_DIR, KX_PORTS_PROGRAM_DIR, KX_PORTS_LOG_SOCKET});
}
