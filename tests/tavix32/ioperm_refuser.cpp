// Preloaded into hardware_probe to stand in for a kernel that refuses port rights: ioperm
// grants only ranges inside KX_IOPERM_ALLOW ("first-last", hexadecimal) and refuses the rest
// with EPERM, as for a process without CAP_SYS_RAWIO. Giving rights back always succeeds.
// Preloaded into kx-enc8-ports (as root, or as nobody holding the launcher's capabilities as
// ambient ones), it is the fake grant on a kernel without port access.
// With KX_IOPERM_LOG set, every call is appended to that file as "from num turn_on" (hex from).

#include <cerrno>
#include <cstdio>
#include <cstdlib>

extern "C" __attribute__((visibility("default"))) int ioperm(unsigned long from, unsigned long num,
                                                             int turn_on)
{
    if (const char* log = std::getenv("KX_IOPERM_LOG")) {
        if (FILE* file = std::fopen(log, "a")) {
            std::fprintf(file, "%lX %lu %d\n", from, num, turn_on);
            std::fclose(file);
        }
    }
    if (!turn_on)
        return 0;
    unsigned long first = 1, last = 0;
    if (const char* allow = std::getenv("KX_IOPERM_ALLOW")) {
        char* dash = nullptr;
        first = std::strtoul(allow, &dash, 16);
        if (dash && *dash == '-')
            last = std::strtoul(dash + 1, nullptr, 16);
    }
    if (num > 0 && from >= first && from + num - 1 <= last)
        return 0;
    errno = EPERM;
    return -1;
}
