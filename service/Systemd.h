#pragma once

// What kx-enc8d says to and takes from systemd. Outside systemd (a shell, a test) every function
// here does nothing and returns nothing: the service runs the same, it just binds its own socket.

#include <string>
#include <vector>

namespace kxenc8d {

// The listening Unix stream sockets a socket unit handed over (sd_listen_fds), in the order the
// unit lists them; empty when the service was not socket-activated. The hand-over variables are
// taken out of the environment, so no child the service starts believes they are meant for it,
// and every descriptor passed is close-on-exec. A descriptor passed that is not a listening Unix
// stream socket is not returned, and is left open for whoever else looks for it.
std::vector<int> inheritedListeners();

// Tells systemd that the service is serving (READY=1), with a one-line status that
// `systemctl status` shows. Line breaks in `status` become spaces, so it cannot add
// assignments of its own.
void notifyReady(const std::string& status);

// Tells systemd that the service is ending of its own accord (STOPPING=1).
void notifyStopping();

} // namespace kxenc8d
