// The tests' and benchmarks' seam: no port instruction reaches the bus. With KX_PORT_SEAM_LOG
// set, each access is appended there as "<pid> in|out <port>", one write each, so that several
// processes can share the file. The seam itself, with the build's lock folder, group and wait,
// is written by kx_port_seam_library.

#include "HardwareSeam.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace tavix32::hardware {

namespace {

void seamLog(const char* what, unsigned short port)
{
    static const char* path = std::getenv("KX_PORT_SEAM_LOG");
    if (!path)
        return;
    char line[64];
    const int n =
        std::snprintf(line, sizeof line, "%d %s %X\n", static_cast<int>(getpid()), what, port);
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)!write(fd, line, static_cast<std::size_t>(n));
        close(fd);
    }
}

} // namespace

unsigned char loggedIn(unsigned short port)
{
    seamLog("in", port);
    return 0xFF;
}

void loggedOut(unsigned char, unsigned short port)
{
    seamLog("out", port);
}

} // namespace tavix32::hardware
