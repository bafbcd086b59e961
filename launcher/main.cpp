// kx-enc8-ports: see Launcher.h.

#include <iostream>

#include "Launcher.h"
#include "LinuxSystem.h"

extern char** environ;

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e)
        environment.emplace_back(*e);
    kxports::LinuxSystem system;
    return kxports::run(args, environment, system, std::cout, std::cerr);
}
