// kx-enc8-ports: see Launcher.h. The configuration file and the hardware library's folder are
// this build's own (installed, or the build tree's).

#include "Launcher.h"

int main(int argc, char** argv)
{
    return kxports::launcherMain(argc, argv, {KX_PORTS_CONFIG_FILE, KX_PORTS_HARDWARE_DIR});
}
