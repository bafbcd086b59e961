#pragma once

// kx-enc8 started as a process of its own (KX_ENC8, the built program), its standard output on
// a pipe the test reads while it runs: for a read that goes on until it is interrupted.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

struct ToolProcess
{
    pid_t pid = -1;
    FILE* out = nullptr; // nullptr when it could not be started
};

// `environment`: variables set for the tool on top of the test's own.
inline ToolProcess
startTool(std::initializer_list<const char*> args,
          std::initializer_list<std::pair<const char*, const char*>> environment = {})
{
    std::vector<const char*> argv{KX_ENC8};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        dup2(pipeFds[1], STDOUT_FILENO);
        close(pipeFds[0]);
        close(pipeFds[1]);
        for (const auto& [name, value] : environment)
            setenv(name, value, 1);
        execv(KX_ENC8, const_cast<char* const*>(argv.data()));
        _exit(127);
    }
    close(pipeFds[1]);
    if (child < 0) {
        close(pipeFds[0]);
        return {};
    }
    return {child, fdopen(pipeFds[0], "r")};
}
