/*
 * Stands in for the system log while the launcher's tests run. A global gtest environment fills
 * the stage folder with programs and libraries and binds a datagram socket at TEST_LOG_SOCKET
 * before the first test, then closes it and removes the stage after the last. Tests call
 * TakeLogLines() to drain what has arrived since the previous call, without waiting. The socket
 * and the stage are shared by the whole test program.
 */
#include "LogListener.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

int listener = -1;

class LogSocket : public testing::Environment
{
public:
    void SetUp() override
    {
        kxtest::Stage& stage = LauncherStage();
        const std::string fault = stage.make();
        ASSERT_EQ(fault, "");
        for (const char* program :
             {KX_ENC8_PORTS, KX_ENC8_PORTS_TEST, EDGES_LAUNCHER, LAYOUT_LAUNCHER, STATUS_REPORTER,
              RPATH_PROGRAM, IOPERM_REFUSER, TEST_PORTS_CONF})
            stage.put(program);
        stage.putLibrary(HARDWARE_LIBRARY);
        stage.putLibrary(SIMULATED_LIBRARY);
        stage.makeFolders(stage.path() + "/etc");
        ASSERT_EQ(stage.faults(), "");
        // A socket file left by an earlier run would make bind() fail with EADDRINUSE.
        unlink(TEST_LOG_SOCKET);
        listener = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, TEST_LOG_SOCKET, sizeof address.sun_path - 1);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
            << std::strerror(errno);
        // Any user may write to it, as to /dev/log: the launcher logs after it gave up root.
        chmod(TEST_LOG_SOCKET, 0666);
    }
    void TearDown() override
    {
        close(listener);
        LauncherStage().remove();
    }
};

const testing::Environment* const registered = testing::AddGlobalTestEnvironment(new LogSocket);

} // namespace

kxtest::Stage& LauncherStage()
{
    static kxtest::Stage stage("launcher_run");
    return stage;
}

std::vector<std::string> TakeLogLines()
{
    std::vector<std::string> lines;
    pollfd ready{listener, POLLIN, 0};
    // A zero timeout takes only what is queued already; each datagram becomes one line.
    while (poll(&ready, 1, 0) == 1) {
        char buffer[8192];
        const ssize_t n = recv(listener, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        lines.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return lines;
}
