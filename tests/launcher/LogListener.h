#pragma once

// The tests' own log socket, which the launcher's test builds send their audit lines to instead
// of /dev/log (which a container often lacks), in the staging folder the launcher's process tests
// run their programs from (made and removed around the whole run, before and after every test).

#include <string>
#include <vector>

#include "Staging.h"

// The lines received since the last call, as sent (syslog header included).
std::vector<std::string> TakeLogLines();

// The staging folder: the launchers, the status reporter, the libraries and the configuration
// of the test build, each at its place relative to the build tree.
kxtest::Stage& LauncherStage();

// A path of the build tree as staged.
inline std::string staged(const std::string& built)
{
    return LauncherStage().at(built);
}
