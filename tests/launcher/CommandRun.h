/*
 * Standard output comes back through a pipe and standard error through a temporary file in the
 * staging folder, read only once the command has ended.
 */
#pragma once

// Runs a shell command for the launcher's process tests, its standard output and standard error
// kept apart.

#include <stdio.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "LogListener.h"

struct Outcome
{
    int status = -1;
    std::string out, err;
};

inline Outcome run(const std::string& command)
{
    Outcome outcome;
    const std::string errFile = LauncherStage().path() + "/err-" + std::to_string(getpid());
    // With exec the command replaces the shell, so pclose reports its own wait status, signals
    // included. The process id keeps parallel test processes' files apart.
    FILE* pipe = popen(("exec " + command + " 2>" + errFile).c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        outcome.out += buffer.data();
    outcome.status = pclose(pipe);
    std::ifstream err(errFile);
    outcome.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::remove(errFile.c_str());
    return outcome;
}
