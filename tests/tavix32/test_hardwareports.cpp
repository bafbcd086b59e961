// The hardware build of libtavix32 must refuse to run without port rights: one clear line on
// standard error and a non-zero exit, never a crash and never a window. Given a window by
// kx-enc8-ports, it must ask the kernel for nothing and refuse other ports without a crash.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct Outcome
{
    int status = -1;    // raw wait status
    std::string stderrText; // standard error (after standard output, when asked for both)
};

Outcome run(const std::string& command, bool withOutput = false)
{
    Outcome outcome;
    // Standard error into the pipe, standard output away (or after it). The shell execs the
    // command, so a signal that kills it shows in the status instead of becoming the shell's
    // exit code.
    FILE* pipe = popen(("exec " + command + (withOutput ? " 2>&1" : " 2>&1 >/dev/null")).c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        outcome.stderrText += buffer.data();
    outcome.status = pclose(pipe);
    return outcome;
}

bool hasRawIo()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> 17) & 1; // CAP_SYS_RAWIO
    }
    return false;
}

// The process ends by itself, non-zero, after exactly one line on standard error that names the
// ports and what to do.
void expectCleanRefusal(const Outcome& outcome, const std::string& ports)
{
    ASSERT_TRUE(WIFEXITED(outcome.status)) << "killed by a signal: " << outcome.stderrText;
    EXPECT_NE(WEXITSTATUS(outcome.status), 0);
    EXPECT_EQ(outcome.stderrText.find('\n'), outcome.stderrText.size() - 1)
        << "not one line: " << outcome.stderrText;
    EXPECT_NE(outcome.stderrText.find("no access to " + ports + " ("), std::string::npos)
        << outcome.stderrText;
}

void expectPrivilegeRemedy(const Outcome& outcome)
{
    EXPECT_NE(outcome.stderrText.find("Operation not permitted"), std::string::npos) << outcome.stderrText;
    EXPECT_NE(outcome.stderrText.find("Run as root, or grant CAP_SYS_RAWIO"), std::string::npos)
        << outcome.stderrText;
}

const std::string probe = HARDWARE_PROBE;
const std::string refuser = std::string("env LD_PRELOAD=") + IOPERM_REFUSER + " ";

TEST(HardwarePorts, UnprivilegedProcessStopsAtLoad)
{
    // The real kernel, as a user without port rights.
    std::string command = probe;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "setpriv is not installed";
        command = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all " + probe;
    } else if (hasRawIo()) {
        GTEST_SKIP() << "this process holds CAP_SYS_RAWIO and cannot give it up";
    }
    const Outcome outcome = run(command);
    expectCleanRefusal(outcome, "I/O ports 0x300-0x314");
    // A kernel without port access for programs (ENOSYS) needs a different remedy than a
    // missing privilege; either way the line must say which.
    if (outcome.stderrText.find("CONFIG_X86_IOPL_IOPERM") == std::string::npos)
        expectPrivilegeRemedy(outcome);
}

TEST(HardwarePorts, RefusedRightsAtLoadNameTheRemedy)
{
    const Outcome outcome = run(refuser + probe);
    expectCleanRefusal(outcome, "I/O ports 0x300-0x314");
    expectPrivilegeRemedy(outcome);
}

TEST(HardwarePorts, PortRefusedAtFirstUseStopsCleanly)
{
    // The load-time check passes, then the program reaches for a port it may not use: the
    // library must stop before the access, which would otherwise end in a segmentation fault.
    const Outcome outcome = run(refuser + "KX_IOPERM_ALLOW=300-314 " + probe + " read 400");
    expectCleanRefusal(outcome, "I/O port 0x400");
    expectPrivilegeRemedy(outcome);
}

// A file the refuser logs every ioperm call to; removed at the end of the test.
struct IopermLog
{
    std::string path = "/tmp/kx-ioperm-" + std::to_string(getpid()) + ".log";
    IopermLog() { std::remove(path.c_str()); }
    ~IopermLog() { std::remove(path.c_str()); }
    std::string text() const
    {
        std::ifstream file(path);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    std::string env() const { return "KX_IOPERM_LOG=" + path + " "; }
};

TEST(HardwarePorts, AGrantedWindowIsUsedWithoutAskingTheKernel)
{
    // The kernel refuses everything here, as it does a process that gave up its privilege: a
    // library that probed, or gave the probe's rights back, would be caught by the log.
    IopermLog log;
    const Outcome outcome = run(refuser + log.env() + "KX_ENC8_PORTS=300-314 " + probe + " window", true);
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.stderrText;
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.stderrText;
    EXPECT_EQ(outcome.stderrText, "window 300-314\n");
    EXPECT_EQ(log.text(), "");
}

TEST(HardwarePorts, WithoutAWindowTheLibraryAnswersNone)
{
    const Outcome outcome = run(refuser + "KX_IOPERM_ALLOW=300-314 " + probe + " window", true);
    EXPECT_EQ(outcome.stderrText, "window none\n");
}

TEST(HardwarePorts, PortsOutsideTheWindowAreRefusedWithoutACrash)
{
    // Reads give an empty bus, writes are dropped, and the program carries on; the warning
    // comes once and names the window.
    for (const std::string access : {"read 280", "write 315", "read 2FF"}) {
        SCOPED_TRACE(access);
        IopermLog log;
        const Outcome outcome = run(refuser + log.env() + "KX_ENC8_PORTS=300-314 " + probe + " " + access, true);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << "killed by a signal: " << outcome.stderrText;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.stderrText;
        EXPECT_NE(outcome.stderrText.find("lies outside the ports 300-314 this program was given"),
                  std::string::npos)
            << outcome.stderrText;
        EXPECT_NE(outcome.stderrText.find("kx-enc8-ports --base <base> for another base address listed in "
                                          "/etc/kx-enc8/ports.conf"),
                  std::string::npos)
            << outcome.stderrText;
        if (access.rfind("read", 0) == 0) {
            EXPECT_NE(outcome.stderrText.find("read FF\n"), std::string::npos) << outcome.stderrText;
        }
        EXPECT_EQ(log.text(), "") << "the kernel was asked";
    }
}

TEST(HardwarePorts, AMalformedWindowStopsAtLoad)
{
    for (const std::string window : {"300", "300-", "314-300", "10000-10014", "300-314x", "-"}) {
        SCOPED_TRACE(window);
        const Outcome outcome = run(refuser + "KX_IOPERM_ALLOW=0-FFFF KX_ENC8_PORTS=" + window + " " + probe);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.stderrText;
        EXPECT_NE(WEXITSTATUS(outcome.status), 0);
        EXPECT_EQ(outcome.stderrText.find('\n'), outcome.stderrText.size() - 1) << outcome.stderrText;
        EXPECT_NE(outcome.stderrText.find("is no port window"), std::string::npos) << outcome.stderrText;
    }
}

} // namespace
