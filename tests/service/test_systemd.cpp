// The service's side of systemd's protocols, spoken to by this test as systemd would: listening
// sockets handed over in descriptors 3 and up with LISTEN_PID/LISTEN_FDS, and readiness
// datagrams sent to the socket NOTIFY_SOCKET names.

#include <gtest/gtest.h>

#include "Systemd.h"

#include <systemd/sd-daemon.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

int unixListener()
{
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX; // autobind: an abstract name of the kernel's choosing
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(sa_family_t)) != 0 ||
        listen(fd, 1) != 0)
        ADD_FAILURE() << "unix listener: " << std::strerror(errno);
    return fd;
}

int tcpListener()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
        ADD_FAILURE() << "tcp listener: " << std::strerror(errno);
    return fd;
}

// What a socket-activated child saw: the descriptors returned, whether the hand-over variables
// were gone afterwards, whether the listener was close-on-exec, and whether the descriptors it
// was not given back are still open.
struct Handover
{
    std::vector<int> listeners;
    bool variablesGone = false;
    bool listenerCloseOnExec = false;
    bool othersOpen = false;
};

// Runs inheritedListeners() in a child whose descriptors 3, 4, 5 and 6 are a listening Unix
// stream socket, a connected (not listening) Unix stream socket, a listening TCP socket on
// loopback and a second listening Unix stream socket, handed over with LISTEN_FDS=4 and
// LISTEN_PID set to the child itself, or to another process when `forOther`.
Handover activate(bool forOther)
{
    int pair[2];
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    const int passed[4] = {unixListener(), pair[0], tcpListener(), unixListener()};
    int report[2];
    EXPECT_EQ(pipe(report), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int out = fcntl(report[1], F_DUPFD, 100);
        int high[4];
        for (int i = 0; i < 4; ++i)
            high[i] = fcntl(passed[i], F_DUPFD, 100);
        for (int i = 0; i < 4; ++i)
            dup2(high[i], SD_LISTEN_FDS_START + i);
        setenv("LISTEN_PID", std::to_string(forOther ? getppid() : getpid()).c_str(), 1);
        setenv("LISTEN_FDS", "4", 1);
        const std::vector<int> got = kxenc8d::inheritedListeners();
        std::string line;
        for (int fd : got)
            line += std::to_string(fd) + ",";
        line += std::string(";") + (getenv("LISTEN_FDS") || getenv("LISTEN_PID") ? "0" : "1");
        line += (fcntl(SD_LISTEN_FDS_START, F_GETFD) & FD_CLOEXEC) ? "1" : "0";
        line += (fcntl(SD_LISTEN_FDS_START + 1, F_GETFD) >= 0 &&
                 fcntl(SD_LISTEN_FDS_START + 2, F_GETFD) >= 0)
                    ? "1"
                    : "0";
        (void)!write(out, line.data(), line.size());
        _exit(0);
    }
    close(report[1]);
    std::string line;
    char buffer[256];
    for (ssize_t n; (n = read(report[0], buffer, sizeof buffer)) > 0;)
        line.append(buffer, static_cast<std::size_t>(n));
    close(report[0]);
    int status = 0;
    waitpid(child, &status, 0);
    for (int fd : passed)
        close(fd);
    close(pair[1]);

    Handover seen;
    const auto split = line.find(';');
    EXPECT_NE(split, std::string::npos) << "the child reported: " << line;
    if (split == std::string::npos || line.size() < split + 4)
        return seen;
    for (std::size_t at = 0; at < split;) {
        const std::size_t comma = line.find(',', at);
        seen.listeners.push_back(std::stoi(line.substr(at, comma - at)));
        at = comma + 1;
    }
    seen.variablesGone = line[split + 1] == '1';
    seen.listenerCloseOnExec = line[split + 2] == '1';
    seen.othersOpen = line[split + 3] == '1';
    return seen;
}

TEST(InheritedListeners, TakesTheUnixListenersHandedToThisProcessOnly)
{
    const Handover ours = activate(false);
    EXPECT_EQ(ours.listeners, (std::vector<int>{SD_LISTEN_FDS_START, SD_LISTEN_FDS_START + 3}))
        << "a connected socket and a TCP listener are no Unix listeners";
    EXPECT_TRUE(ours.variablesGone) << "a child of the service would take the sockets for its own";
    EXPECT_TRUE(ours.listenerCloseOnExec);
    EXPECT_TRUE(ours.othersOpen) << "descriptors not taken are left for others";

    const Handover others = activate(true);
    EXPECT_TRUE(others.listeners.empty()) << "LISTEN_PID names another process";
}

TEST(InheritedListeners, NoneOutsideSocketActivation)
{
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    EXPECT_TRUE(kxenc8d::inheritedListeners().empty());
}

// systemd's end of NOTIFY_SOCKET: a datagram socket with an abstract name of its own.
class NotifySocket : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const std::string name = "kx-enc8-notify-" + std::to_string(getpid()) + "-" +
                                 std::to_string(std::random_device{}());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        ASSERT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&address),
                       static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())),
                  0);
        timeval bound{5, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
        setenv("NOTIFY_SOCKET", ("@" + name).c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("NOTIFY_SOCKET");
        close(m_fd);
    }
    std::string next()
    {
        char buffer[512];
        const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
        return n < 0 ? "(nothing within 5 s)" : std::string(buffer, static_cast<std::size_t>(n));
    }
    int m_fd = -1;
};

TEST_F(NotifySocket, ReadyWithItsStatusThenStopping)
{
    kxenc8d::notifyReady("card 300 at 1000 Hz");
    EXPECT_EQ(next(), "READY=1\nSTATUS=card 300 at 1000 Hz");
    kxenc8d::notifyStopping();
    EXPECT_EQ(next(), "STOPPING=1");
}

TEST_F(NotifySocket, AStatusCannotAddAssignments)
{
    // A status built from outside text (a configuration path, a client's words) must not be
    // able to tell systemd another main process or an error of its choosing.
    kxenc8d::notifyReady("config /tmp/a\nMAINPID=1\r\nERRNO=5");
    EXPECT_EQ(next(), "READY=1\nSTATUS=config /tmp/a MAINPID=1  ERRNO=5");
}

} // namespace
