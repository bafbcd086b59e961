// The hardware build of libtavix32: loading it asks for nothing, so a program reads its command
// line first; a claim of a card's ports without the rights, or a first access to a port nobody
// granted, is one clear line on standard error, never a crash. Given a window by kx-enc8-ports,
// it asks the kernel for nothing and refuses other ports without a crash.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "Staging.h"

namespace {

// What runs as nobody is run from here, and the fake grant's logs are kept here.
kxtest::Stage stage("hardwareports");

class StageForTheRun : public testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_EQ(stage.make(), "");
        stage.put(HARDWARE_PROBE);
        stage.putLibrary(HARDWARE_DIR "/libtavix32.so.1");
        ASSERT_EQ(stage.faults(), "");
    }
    void TearDown() override { stage.remove(); }
};
const testing::Environment* const registered =
    testing::AddGlobalTestEnvironment(new StageForTheRun);

struct Outcome
{
    int status = -1;        // raw wait status
    std::string stderrText; // standard error (after standard output, when asked for both)
};

Outcome run(const std::string& command, bool withOutput = false)
{
    Outcome outcome;
    // Standard error into the pipe, standard output away (or after it). The shell execs the
    // command, so a signal that kills it shows in the status instead of becoming the shell's
    // exit code.
    FILE* pipe =
        popen(("exec " + command + (withOutput ? " 2>&1" : " 2>&1 >/dev/null")).c_str(), "r");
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

void expectPrivilegeRemedy(const Outcome& outcome, const std::string& base = "300")
{
    EXPECT_NE(outcome.stderrText.find("Operation not permitted"), std::string::npos)
        << outcome.stderrText;
    EXPECT_NE(outcome.stderrText.find(
                  "start the program through kx-enc8-ports --base " + base +
                  " (the base must be listed in /usr/local/etc/kx-enc8/ports.conf), or run "
                  "it as root or with CAP_SYS_RAWIO."),
              std::string::npos)
        << outcome.stderrText;
}

const std::string probe = HARDWARE_PROBE;
// The configuration a launcher of an install under /usr/local read.
const std::string refuser = std::string("env LD_PRELOAD=") + IOPERM_REFUSER +
                            " KX_ENC8_PORTS_CONFIG=/usr/local/etc/kx-enc8/ports.conf ";

std::string withoutPortRights()
{
    if (geteuid() == 0)
        return access("/usr/bin/setpriv", X_OK) == 0
                   ? "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "
                   : std::string();
    return hasRawIo() ? std::string() : std::string(" ");
}

TEST(HardwarePorts, LoadingTheLibraryAsksForNothing)
{
    const Outcome outcome = run(refuser + probe);
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0);
    EXPECT_EQ(outcome.stderrText, "");
}

TEST(HardwarePorts, AClaimWithoutRightsNamesThosePortsAndTheRemedy)
{
    {
        SCOPED_TRACE("refused by the kernel");
        const Outcome outcome = run(refuser + probe + " claim 280 read 280");
        expectCleanRefusal(outcome, "I/O ports 0x280-0x294");
        expectPrivilegeRemedy(outcome, "280");
    }
    {
        // The real kernel, as a user without port rights: no privilege, or no port access at all.
        const std::string user = withoutPortRights();
        if (user.empty()) {
            GTEST_SKIP() << "cannot run without CAP_SYS_RAWIO here";
        }
        const Outcome outcome = run(user + stage.at(probe) + " claim 300");
        expectCleanRefusal(outcome, "I/O ports 0x300-0x314");
        if (outcome.stderrText.find("CONFIG_X86_IOPL_IOPERM") == std::string::npos) {
            EXPECT_NE(outcome.stderrText.find("Operation not permitted"), std::string::npos)
                << outcome.stderrText;
        }
    }
}

TEST(HardwarePorts, PortRefusedAtFirstUseStopsCleanly)
{
    // The program reaches for a port nobody granted: the library must stop before the access,
    // which would otherwise end in a segmentation fault.
    const Outcome outcome =
        run(refuser + "KX_IOPERM_ALLOW=300-314 " + probe + " claim 300 read 400");
    expectCleanRefusal(outcome, "I/O port 0x400");
    expectPrivilegeRemedy(outcome, "400");
}

// A file the refuser logs every ioperm call to; removed at the end of the test.
struct IopermLog
{
    std::string path = stage.path() + "/ioperm.log";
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
    const Outcome outcome =
        run(refuser + log.env() + "KX_ENC8_PORTS=300-314 " + probe + " window", true);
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
        const Outcome outcome =
            run(refuser + log.env() + "KX_ENC8_PORTS=300-314 " + probe + " " + access, true);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << "killed by a signal: " << outcome.stderrText;
        EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.stderrText;
        EXPECT_NE(outcome.stderrText.find("lies outside the ports 300-314 this program was given"),
                  std::string::npos)
            << outcome.stderrText;
        EXPECT_NE(outcome.stderrText.find(
                      "kx-enc8-ports --base <base> for another base address listed in "
                      "/usr/local/etc/kx-enc8/ports.conf"),
                  std::string::npos)
            << outcome.stderrText;
        if (access.rfind("read", 0) == 0) {
            EXPECT_NE(outcome.stderrText.find("read FF\n"), std::string::npos)
                << outcome.stderrText;
        }
        EXPECT_EQ(log.text(), "") << "the kernel was asked";
    }
}

TEST(HardwarePorts, AClaimIsCheckedAgainstTheWindowWithoutAskingTheKernel)
{
    struct Case
    {
        const char* claim;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"300", 0, ""},
        {"280", 1,
         "this process was granted only the I/O ports 300-314; the card at 280 needs 280-294. "
         "Start it again with kx-enc8-ports --base 280 (the base must be listed in "
         "/usr/local/etc/kx-enc8/ports.conf).\n"},
        {"301", 1, "the card at 301 needs 301-315"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claim);
        IopermLog log;
        const Outcome outcome =
            run(refuser + log.env() + "KX_ENC8_PORTS=300-314 " + probe + " claim " + c.claim);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.stderrText;
        EXPECT_EQ(WEXITSTATUS(outcome.status), c.status);
        EXPECT_NE(outcome.stderrText.find(c.says), std::string::npos) << outcome.stderrText;
        EXPECT_EQ(log.text(), "") << "the kernel was asked";
    }
}

TEST(HardwarePorts, AClaimAsksTheKernelOnceForTheWholeCard)
{
    IopermLog log;
    // (The fake grant gives no real rights: the ports themselves are not touched here.)
    const Outcome outcome =
        run(refuser + log.env() + "KX_IOPERM_ALLOW=300-314 " + probe + " claim 300", true);
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.stderrText;
    EXPECT_EQ(log.text(), "300 21 1\n");
}

TEST(HardwarePorts, AMalformedWindowIsRefusedAtTheClaimAndAtTheFirstAccess)
{
    for (const std::string window : {"300", "300-", "314-300", "10000-10014", "300-314x", "-"}) {
        for (const std::string use : {" claim 300", " read 300"}) {
            SCOPED_TRACE(window + use);
            const Outcome outcome =
                run(refuser + "KX_IOPERM_ALLOW=0-FFFF KX_ENC8_PORTS=" + window + " " + probe + use);
            ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.stderrText;
            EXPECT_NE(WEXITSTATUS(outcome.status), 0);
            EXPECT_EQ(outcome.stderrText.find('\n'), outcome.stderrText.size() - 1)
                << outcome.stderrText;
            EXPECT_NE(outcome.stderrText.find("is no port window"), std::string::npos)
                << outcome.stderrText;
        }
    }
}

// kx-enc8 on the hardware library without port rights reads its command line first: help and
// usage errors as documented, sim's own refusal, and a refusal naming the base it was given.
TEST(HardwarePorts, TheToolReadsItsCommandLineBeforeItAsksForPorts)
{
    struct Case
    {
        const char* args;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--help", 0, "Usage: kx-enc8"},
        {"flags 9", 2, ""},
        {"read --base ZZ", 2, ""},
        {"sim", 1, "sim works only on the simulated card"},
        {"flags 0 --base 280", 1, "no access to I/O ports 0x280-0x294"},
    };
    const std::string tool = std::string("LD_LIBRARY_PATH=") + HARDWARE_DIR + " " + KX_ENC8_TOOL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Outcome outcome = run(refuser + tool + " " + c.args, true);
        ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.stderrText;
        EXPECT_EQ(WEXITSTATUS(outcome.status), c.status) << outcome.stderrText;
        EXPECT_NE(outcome.stderrText.find(c.says), std::string::npos) << outcome.stderrText;
        EXPECT_EQ(outcome.stderrText.find("I/O ports 0x300"), std::string::npos)
            << outcome.stderrText;
    }
}

} // namespace
