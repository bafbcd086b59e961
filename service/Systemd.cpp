#include "Systemd.h"

#include <sys/socket.h>

#include <systemd/sd-daemon.h>

#include <algorithm>

namespace kxenc8d {

std::vector<int> inheritedListeners()
{
    std::vector<int> listeners;
    // A count of zero or less is "not socket-activated" or a hand-over meant for another process
    // (LISTEN_PID not ours); either way there is nothing of ours to take.
    const int count = sd_listen_fds(1);
    for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + count; ++fd)
        if (sd_is_socket_unix(fd, SOCK_STREAM, 1, nullptr, 0) > 0)
            listeners.push_back(fd);
    return listeners;
}

void notifyReady(const std::string& status)
{
    std::string line = status;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    sd_notify(0, ("READY=1\nSTATUS=" + line).c_str());
}

void notifyStopping()
{
    sd_notify(0, "STOPPING=1");
}

} // namespace kxenc8d
