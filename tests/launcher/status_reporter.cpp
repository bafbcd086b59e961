// Run by kx-enc8-ports in test_launcher_run: shows what the program was left with, its
// /proc/self/status and then its environment, one "env NAME=value" line each.

#include <cstdio>

extern char** environ;

int main()
{
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, status))
            std::fputs(line, stdout);
        std::fclose(status);
    }
    for (char** e = environ; *e; ++e)
        std::printf("env %s\n", *e);
    return 0;
}
