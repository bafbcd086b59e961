// Run by kx-enc8-ports in test_launcher_run: shows what the program was left with, its
// /proc/self/status, its open descriptors ("fd N" each), its core size limit ("core soft hard")
// and then its environment, one "env NAME=value" line each.

#include <dirent.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

extern char** environ;

int main()
{
    if (FILE* status = std::fopen("/proc/self/status", "r")) {
        char line[1024];
        while (std::fgets(line, sizeof line, status))
            std::fputs(line, stdout);
        std::fclose(status);
    }
    if (DIR* fds = opendir("/proc/self/fd")) {
        const int own = dirfd(fds);
        while (dirent* entry = readdir(fds))
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
                std::printf("fd %s\n", entry->d_name);
        closedir(fds);
    }
    rlimit core{};
    getrlimit(RLIMIT_CORE, &core);
    std::printf("core %llu %llu\n", static_cast<unsigned long long>(core.rlim_cur),
                static_cast<unsigned long long>(core.rlim_max));
    for (char** e = environ; *e; ++e)
        std::printf("env %s\n", *e);
    return 0;
}
