// The real kx-enc8-ports binaries on this machine (the build tree's, and a test build whose
// configuration also lists the status reporter): refused as an unprivileged user, and run as
// root under sudo's variables or as nobody with the file capability, with only the port grant
// faked (a preloaded ioperm, since this kernel may have no port access), where the program it
// starts must hold the invoking user's ids and nothing else.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "CommandRun.h"

namespace {

void expectRefusal(const Outcome& outcome, const std::string& says)
{
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.err;
    EXPECT_NE(WEXITSTATUS(outcome.status), 0);
    EXPECT_EQ(outcome.out, "") << "the program ran";
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "not one line: " << outcome.err;
    EXPECT_NE(outcome.err.find(says), std::string::npos) << outcome.err;
}

// Everything run from the staging folder, which nobody can enter wherever the tree lies.
const std::string launcher = staged(KX_ENC8_PORTS);
// The same launcher with a configuration that also lists the status reporter.
const std::string testLauncher = staged(KX_ENC8_PORTS_TEST);
const std::string reporter = staged(STATUS_REPORTER);
const std::string iopermFake = staged(IOPERM_REFUSER);
const std::string asNobody =
    "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "
    "--bounding-set=-all ";
// Nobody holding what `setcap cap_sys_rawio,cap_setpcap=ep` gives, as ambient capabilities: the
// launcher sees the same ids and capabilities, and the loader still takes the preloaded fake.
const std::string asNobodyWithTheFileCapability =
    "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
    "--inh-caps=-all,+sys_rawio,+setpcap --ambient-caps=+sys_rawio,+setpcap "
    "--bounding-set=-all,+sys_rawio,+setpcap ";
// The sanitized suite's options go along (the launcher itself drops them for the program): the
// fake grant is preloaded, which the sanitizer's link-order check would otherwise refuse.
std::string sanitizerOptions()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return options ? "ASAN_OPTIONS='" + std::string(options) + "' " : std::string();
}
// Root with sudo's variables for nobody, below a process of nobody's (AS_INVOKER), as the launcher
// finds it above a real sudo.
const std::string fromNobodysSudo =
    "env -i " + sanitizerOptions() +
    "SUDO_UID=65534 SUDO_GID=65534 SUDO_USER=nobody DISPLAY=:1 "
    "PATH=/tmp/kx-evil:/usr/bin LD_LIBRARY_PATH=/tmp/kx-evil SOMETHING=else " +
    AS_INVOKER + " 65534 ";

// The fake grant's log: every ioperm call the launcher made, "from num turn_on".
class IopermLog
{
public:
    // Written by the launcher as root or as nobody.
    IopermLog()
    {
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        fchmod(fd, 0666);
        close(fd);
    }
    ~IopermLog() { std::remove(m_path.c_str()); }
    std::string env(const std::string& allow = "300-314") const
    {
        return "LD_PRELOAD=" + iopermFake + " KX_IOPERM_ALLOW=" + allow +
               " KX_IOPERM_LOG=" + m_path + " ";
    }
    std::string text() const
    {
        std::ifstream file(m_path);
        return std::string((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    }
    bool granted() const { return text().find(" 1\n") != std::string::npos; }

private:
    std::string m_path = LauncherStage().path() + "/ioperm.log";
};

bool canUseSetpriv()
{
    return geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0;
}

// The status lines of the program, "Uid" -> "65534 65534 65534 65534", its environment, and
// its other lines as they are.
std::map<std::string, std::string> fields(const std::string& report)
{
    std::map<std::string, std::string> result;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("env ", 0) == 0) {
            const auto eq = line.find('=');
            result["env " + line.substr(4, eq - 4)] = line.substr(eq + 1);
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            result[line] = ""; // "core 0 0"
            continue;
        }
        std::istringstream value(line.substr(colon + 1));
        std::string word, joined;
        while (value >> word)
            joined += (joined.empty() ? "" : " ") + word;
        result[line.substr(0, colon)] = joined;
    }
    return result;
}

// What the program must hold: nobody's ids, no capability, no_new_privs, only the granted ports
// named, the fixed PATH, none of the caller's descriptors, signals, umask or core size. Under
// sudo also the card's lock, the launcher's own descriptor, which nobody could not open.
void expectNobodyWithThePortsOnly(const Outcome& outcome, bool handedLock = true)
{
    const auto f = fields(outcome.out);
    const std::map<std::string, std::string> expected = {
        {"Uid", "65534 65534 65534 65534"},
        {"Gid", "65534 65534 65534 65534"},
        {"CapInh", "0000000000000000"},
        {"CapPrm", "0000000000000000"},
        {"CapEff", "0000000000000000"},
        {"CapBnd", "0000000000000000"},
        {"CapAmb", "0000000000000000"},
        {"NoNewPrivs", "1"},
        {"SigIgn", "0000000000000000"},
        {"SigBlk", "0000000000000000"},
        {"Umask", "0022"},
        {"core 0 0", ""},
        {"env KX_ENC8_PORTS", "300-314"},
        {"env PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"env LD_LIBRARY_PATH", staged(HARDWARE_DIR)},
    };
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(f.count(name)) << outcome.out;
        EXPECT_EQ(f.at(name), value);
    }
    // Only nobody's own groups: none of root's, and group 0 least of all.
    std::istringstream groups(f.count("Groups") ? f.at("Groups") : "");
    for (std::string g; groups >> g;)
        EXPECT_NE(g, "0");
    for (const char* gone :
         {"env LD_PRELOAD", "env SOMETHING", "env KX_IOPERM_LOG", "env SUDO_UID"})
        EXPECT_EQ(f.count(gone), 0u) << gone << " reached the program";
    std::istringstream lines(outcome.out);
    std::string descriptors;
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("fd ", 0) == 0)
            descriptors += line.substr(3) + " ";
    if (!handedLock) {
        EXPECT_EQ(descriptors, "0 1 2 ");
        EXPECT_EQ(f.count("env KX_ENC8_PORTS_LOCK"), 0u);
        return;
    }
    ASSERT_TRUE(f.count("env KX_ENC8_PORTS_LOCK")) << outcome.out;
    EXPECT_EQ(descriptors, "0 1 2 " + f.at("env KX_ENC8_PORTS_LOCK") + " ");
}

TEST(LauncherRun, AnUnprivilegedUserIsToldHowToStartIt)
{
    std::string command = testLauncher;
    if (geteuid() == 0) {
        if (!canUseSetpriv())
            GTEST_SKIP() << "setpriv is not installed";
        command = asNobody + testLauncher;
    }
    expectRefusal(run(command + " -- " + reporter), "start it through sudo or pkexec");
}

TEST(LauncherRun, RootWithNoUserToReturnToIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    expectRefusal(run("env -i " + launcher + " -- " + reporter),
                  "refusing to run the program as root");
}

TEST(LauncherRun, UnderSudoOnlyAListedCardBaseAndTheCardsProgramsAreGranted)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    // A folder nobody may search, with one folder in it: through it and back out by `..`, the
    // listed program is out of nobody's reach whether the folder inside exists or not.
    const std::string closed = LauncherStage().path() + "/closed";
    ASSERT_EQ(mkdir(closed.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((closed + "/inside").c_str(), 0700), 0);
    const std::string throughInside = closed + "/inside/../../bin/kx_status_reporter";
    const std::string throughNothing = closed + "/nothing/../../bin/kx_status_reporter";
    struct Case
    {
        std::string args, says;
    };
    const Case cases[] = {
        {"-- " + throughInside, throughInside + " is not one of the card's programs"},
        {"-- " + throughNothing, throughNothing + " is not one of the card's programs"},
        {"--base CF0 -- /bin/sh", "\"CF0\" is no base address the card can be set to"},
        {"--base 0", "touch the PC's own devices"},
        {"--base 301", "\"301\" is no base address"},
        {"--base FFEB", "\"FFEB\" is no base address"},
        {"--base 280", "base 280 is not listed in"},
        {"-- /bin/sh", "/bin/sh is not one of the card's programs"},
        {"-- /bin/sh -c id", "/bin/sh is not one of the card's programs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        IopermLog log;
        expectRefusal(run(fromNobodysSudo + log.env() +
                          (c.args.find("closed") != std::string::npos ? testLauncher : launcher) +
                          " " + c.args),
                      c.says);
        EXPECT_FALSE(log.granted()) << log.text();
    }
    std::filesystem::remove_all(closed);
}

TEST(LauncherRun, TheProgramHoldsTheUsersIdsAndNoRightsButThePorts)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    IopermLog log;
    const Outcome outcome =
        run(fromNobodysSudo + log.env() + testLauncher + " --base 300 -- " + reporter);
    ASSERT_TRUE(WIFEXITED(outcome.status));
    ASSERT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.err;
    EXPECT_EQ(
        outcome.err,
        "kx-enc8-ports: granted I/O ports 0x300-0x314 to nobody (uid 65534) through sudo for " +
            reporter + ".\n");
    EXPECT_EQ(log.text(), "0 65536 0\n300 21 1\n")
        << "whatever was held given up, then exactly the card's ports, once";
    expectNobodyWithThePortsOnly(outcome);
    EXPECT_EQ(fields(outcome.out)["env DISPLAY"], ":1");
    EXPECT_EQ(fields(outcome.out)["env USER"], "nobody");
}

TEST(LauncherRun, ARootCallersDescriptorsSignalsUmaskAndCoreSizeDoNotReachTheProgram)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    IopermLog log;
    // A root-only file on descriptor 7, SIGINT ignored, umask 000, no limit on core files.
    const Outcome outcome = run("sh -c 'exec 7</etc/shadow; trap \"\" INT; umask 000; ulimit -c "
                                "unlimited; exec \"$@\"' sh " +
                                fromNobodysSudo + log.env() + testLauncher + " -- " + reporter);
    ASSERT_TRUE(WIFEXITED(outcome.status));
    ASSERT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.err;
    expectNobodyWithThePortsOnly(outcome);
}

TEST(LauncherRun, UnderTheFileCapabilityOnlyTheCardsProgramsAreGranted)
{
    if (!canUseSetpriv())
        GTEST_SKIP() << "needs root and setpriv to hand nobody the capabilities";
    {
        SCOPED_TRACE("a shell on the PCI configuration ports");
        IopermLog log;
        expectRefusal(run("env -i " + sanitizerOptions() + log.env("0-FFFF") +
                          asNobodyWithTheFileCapability + testLauncher + " --base CF0 -- /bin/sh"),
                      "\"CF0\" is no base address the card can be set to");
        EXPECT_FALSE(log.granted()) << log.text();
    }
    {
        SCOPED_TRACE("the default base, to a listed program");
        IopermLog log;
        const Outcome outcome =
            run("env -i " + sanitizerOptions() + log.env() + asNobodyWithTheFileCapability +
                testLauncher + " -- " + reporter);
        ASSERT_TRUE(WIFEXITED(outcome.status));
        ASSERT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.err;
        EXPECT_NE(
            outcome.err.find(
                "granted I/O ports 0x300-0x314 to nobody (uid 65534) through a file capability"),
            std::string::npos)
            << outcome.err;
        EXPECT_EQ(log.text(), "0 65536 0\n300 21 1\n");
        expectNobodyWithThePortsOnly(outcome, false);
    }
}

// A real sudo, under a pseudo-terminal as a user runs it (Debian's `Defaults use_pty` then
// starts a second sudo that watches the first). Root's own rule (ALL) lets it set variables on
// the command line as a rule with SETENV would: SUDO_UID written by hand is refused, and the
// user above both sudo processes is the one that counts.
TEST(LauncherRun, UnderARealSudoTheUserWhoStartedItMustBeSudoUid)
{
    if (geteuid() != 0 || access("/usr/bin/sudo", X_OK) != 0 ||
        access("/usr/bin/script", X_OK) != 0)
        GTEST_SKIP() << "needs root, sudo and script (a pseudo-terminal)";
    // Bounded: a sudo that waited on its terminal must fail the case, not hold the run.
    const auto underPty = [](const std::string& command) {
        return run("/usr/bin/timeout -k 1 10 /usr/bin/script -qec \"" + command +
                   "\" /dev/null </dev/null");
    };
    {
        SCOPED_TRACE("root started sudo, which names nobody");
        IopermLog log;
        const Outcome outcome = underPty("/usr/bin/sudo -n " + sanitizerOptions() +
                                         "SUDO_UID=65534 SUDO_GID=65534 SUDO_USER=nobody " +
                                         log.env() + testLauncher + " -- " + reporter);
        EXPECT_NE(outcome.out.find(
                      "SUDO_UID=65534 but sudo was started by uid 0: the variable was set by hand"),
                  std::string::npos)
            << outcome.out << outcome.err;
        EXPECT_FALSE(log.granted()) << log.text();
    }
    {
        SCOPED_TRACE("nobody started sudo");
        IopermLog log;
        const Outcome outcome =
            underPty(std::string(AS_INVOKER) + " 65534 /usr/bin/sudo -n " + sanitizerOptions() +
                     "SUDO_UID=65534 SUDO_GID=65534 SUDO_USER=nobody " + log.env() + testLauncher +
                     " -- " + reporter);
        EXPECT_NE(
            outcome.out.find("granted I/O ports 0x300-0x314 to nobody (uid 65534) through sudo"),
            std::string::npos)
            << outcome.out << outcome.err;
        EXPECT_TRUE(log.granted()) << log.text();
    }
}

TEST(LauncherRun, TheRealGrantOnThisKernelIsExplainedOrWorks)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const Outcome outcome = run(fromNobodysSudo + testLauncher + " -- " + reporter);
    if (outcome.err.find("this kernel gives programs no access to I/O ports") !=
        std::string::npos) {
        expectRefusal(outcome, "use a kernel that has it");
        return;
    }
    // A kernel with port access: the grant was real, and the program ran as nobody.
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.err;
    EXPECT_EQ(fields(outcome.out)["Uid"], "65534 65534 65534 65534");
}

} // namespace
