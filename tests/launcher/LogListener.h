#pragma once

// The tests' own log socket: the test builds of kx-enc8-ports write their audit lines to it
// instead of /dev/log (which a container often lacks), so the tests can read what was logged.
// It is bound for the whole test program, before the first test.

#include <string>
#include <vector>

// Every line that arrived since the last call, oldest first (the syslog header included).
std::vector<std::string> TakeLogLines();
