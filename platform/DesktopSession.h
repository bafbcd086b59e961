#pragma once

#include "PlatformExport.h"

// The programs' start-up, before QApplication is made: where they run, and what Qt may load.
//
// The windows place their own popups, keep them on the screen and close them as the pointer
// leaves, which X11 allows and Wayland does not. In a Wayland session with an X display at hand
// (Xwayland) the program therefore runs on X11, Wayland being the fallback should the X platform
// fail; with no X display it runs on Wayland and says once on standard error what differs. A
// platform the user chose (QT_QPA_PLATFORM, -platform) is left as it is. Outside a Wayland
// session the program runs on X as Qt chooses. Without a display it could reach (outside Wayland
// no X display: DISPLAY or -display unset, or naming one that does not answer; in a Wayland
// session neither that nor the compositor) it ends with one line saying so and how to get one,
// status 1, where Qt would abort.
//
// While the card's ports are granted (kx-enc8-ports named the window in KX_ENC8_PORTS), Qt is
// refused what would make it load code from a folder of the caller's choosing: the option
// -platformpluginpath and the variables QT_PLUGIN_PATH and QT_QPA_PLATFORM_PLUGIN_PATH (which the
// launcher never passes on). Qt's other options name plugins by key, looked up only in Qt's own
// plugin folders, or name files that are read, not run.
//
// Returns 0 when the program may go on; argc and argv may then describe a copy of the command
// line with Qt's -platform option added (it lives as long as the process), which is what
// QApplication is to be given. Otherwise it has written one line to standard error and returns
// the status the program exits with, before any window system is touched.
KX_PLATFORM_EXPORT int PrepareDesktopSession(int& argc, char**& argv);
