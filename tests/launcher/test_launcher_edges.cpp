// The launcher's edges on real builds, as root with sudo's variables for nobody (or as nobody
// holding the file capability's rights) and the grant faked: the audit line reaches the tests'
// own log socket whatever the caller did to standard error, ids that are not the account's are
// refused, a base over a disk controller needs its keyword, a program on the simulated library
// is stopped, and the installed layout trusts only root's files under a file capability.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CommandRun.h"
#include "KxEnc8Version.h"
#include "LogListener.h"

namespace {

int exitStatus(const Outcome& outcome)
{
    return WIFEXITED(outcome.status) ? WEXITSTATUS(outcome.status) : -1;
}

std::string sanitizerOptions()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return options ? "ASAN_OPTIONS='" + std::string(options) + "' " : std::string();
}

// Run from the staging folder (LogListener.h); the configuration and the installed layout are
// there already.
const std::string edges = staged(EDGES_LAUNCHER);
const std::string layoutLauncher = staged(LAYOUT_LAUNCHER);
const std::string layout = LAYOUT_DIR;
const std::string reporter = staged(STATUS_REPORTER);
const std::string rpathProgram = staged(RPATH_PROGRAM);
const std::string fakeGrant = "LD_PRELOAD=" + staged(IOPERM_REFUSER) + " KX_IOPERM_ALLOW=100-3FF ";
std::string sudoOf(const std::string& uid, const std::string& gid,
                   const std::string& user = "nobody")
{
    // Below a process of that user's, as above a real sudo.
    return "env -i " + sanitizerOptions() + "SUDO_UID=" + uid + " SUDO_GID=" + gid +
           " SUDO_USER=" + user + " " + fakeGrant + AS_INVOKER + " " + uid + " ";
}
const std::string nobodysSudo = sudoOf("65534", "65534");

// The configuration both test builds read, root's as the launcher demands.
void configure(const std::string& text)
{
    std::filesystem::create_directories(std::filesystem::path(EDGES_CONF).parent_path());
    std::ofstream(EDGES_CONF) << text;
    chmod(EDGES_CONF, 0644);
}

// The lines that reached the log socket since the last look, their syslog header cut off.
std::vector<std::string> logged()
{
    std::vector<std::string> lines;
    for (const std::string& line : TakeLogLines()) {
        EXPECT_EQ(line.rfind("<85>", 0), 0u) << "authpriv.notice: " << line;
        const auto at = line.find("]: ");
        lines.push_back(at == std::string::npos ? line : line.substr(at + 3));
    }
    return lines;
}

class LauncherEdges : public testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root";
        configure("base 300\nprogram " + reporter + "\nprogram " + rpathProgram + "\n");
        logged();
    }
};

TEST_F(LauncherEdges, ARefusalIsLoggedThoughStandardErrorIsAPipeWithNoReader)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    const pid_t child = fork();
    if (child == 0) {
        dup2(fds[1], 2);
        execl("/bin/sh", "sh", "-c", ("exec " + nobodysSudo + edges + " --base 2C0").c_str(),
              nullptr);
        _exit(99);
    }
    close(fds[1]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(logged(),
              std::vector<std::string>{
                  "refused nobody (uid 65534) through sudo: base 2C0 is not listed in " EDGES_CONF
                  " (listed: 300); an administrator lists each installed "
                  "card's base there. Nothing was granted."});
}

TEST_F(LauncherEdges, SudosIdsMustBeTheAccountsOwn)
{
    struct Case
    {
        std::string env;
        const char* says;
    };
    const Case cases[] = {
        {sudoOf("65534", "6"),
         "SUDO_GID=6 is neither the primary group of nobody nor one of their groups"},
        {sudoOf("65534", "65534", "root"),
         "SUDO_USER=\"root\" is not the account of SUDO_UID=65534 (that is nobody)"},
        {sudoOf("65534", "65534", "\xE2\x80\xAEnobody"),
         "SUDO_USER=\"\\xE2\\x80\\xAEnobody\" is not the account"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        const Outcome outcome = run(c.env + edges + " -- " + reporter);
        EXPECT_EQ(exitStatus(outcome), 1);
        EXPECT_EQ(outcome.out, "") << "the program ran";
        EXPECT_NE(outcome.err.find(c.says), std::string::npos) << outcome.err;
        const std::vector<std::string> lines = logged();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(c.says), std::string::npos) << lines[0];
    }
}

TEST_F(LauncherEdges, ABaseOverTheDiskControllerIsGrantedOnlyWithItsKeyword)
{
    configure("base 300\nbase 1E0\nprogram " + reporter + "\n");
    Outcome outcome = run(nobodysSudo + edges + " --base 1E0 -- " + reporter);
    EXPECT_EQ(exitStatus(outcome), 1);
    EXPECT_NE(
        outcome.err.find(
            "I/O ports 0x1E0-0x1F4 overlap the primary disk controller at 0x1F0-0x1F7; list it "
            "as \"base 1E0 overlaps-disk-controller\""),
        std::string::npos)
        << outcome.err;
    ASSERT_EQ(logged().size(), 1u);

    configure("base 300\nbase 1E0 overlaps-disk-controller\nprogram " + reporter + "\n");
    outcome = run(nobodysSudo + edges + " --base 1E0 -- " + reporter);
    EXPECT_EQ(exitStatus(outcome), 0) << outcome.err;
    const std::string grant =
        "granted I/O ports 0x1E0-0x1F4, which overlap the primary disk controller at "
        "0x1F0-0x1F7 as the configuration allows, to nobody (uid 65534) through sudo for " +
        reporter + ".";
    EXPECT_EQ(outcome.err, "kx-enc8-ports: " + grant + "\n");
    EXPECT_EQ(logged(), std::vector<std::string>{grant});
    // The card's lock, made by root before it was given up, open to root and its group only.
    struct stat info
    {
    };
    ASSERT_EQ(stat("/run/kx-enc8/card-1E0.lock", &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(info.st_mode & 07777, 0440u);
}

TEST_F(LauncherEdges, AProgramThatLoadsTheSimulatedLibraryOnTheRealPortsIsStopped)
{
    const Outcome outcome = run(nobodysSudo + edges + " -- " + rpathProgram);
    EXPECT_EQ(exitStatus(outcome), 1);
    EXPECT_EQ(outcome.out, "") << "simulated counts were shown as the card's";
    EXPECT_NE(
        outcome.err.find(
            "libtavix32: kx-enc8-ports granted this program the real card's I/O ports 300-314, "
            "but it loaded the simulated card's library"),
        std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find("its own RPATH (DT_RPATH"), std::string::npos) << outcome.err;
}

TEST_F(LauncherEdges, VersionIsOneLineAndNoRefusal)
{
    const Outcome outcome = run(edges + " --version");
    EXPECT_EQ(exitStatus(outcome), 0);
    EXPECT_EQ(outcome.out, "kx-enc8-ports " KXENC8_VERSION "\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(logged().empty());
}

// The installed layout names its folders by absolute paths: under a file capability everything
// it trusts must be root's, whoever may write next to the launcher.
TEST_F(LauncherEdges, UnderAFileCapabilityTheInstalledLayoutRunsOnlyRootsPrograms)
{
    if (access("/usr/bin/setpriv", X_OK) != 0)
        GTEST_SKIP() << "needs setpriv";
    namespace fs = std::filesystem;
    fs::remove_all(layout);
    fs::create_directories(layout + "/bin");
    fs::create_directories(layout + "/lib/hardware");
    fs::copy_file(reporter, layout + "/bin/kx-enc8");
    fs::copy_file(HARDWARE_LIBRARY, layout + "/lib/hardware/libtavix32.so.1");
    const std::string asNobodyWithTheFileCapability =
        "env -i " + sanitizerOptions() + fakeGrant +
        "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups "
        "--inh-caps=-all,+sys_rawio,+setpcap --ambient-caps=+sys_rawio,+setpcap "
        "--bounding-set=-all,+sys_rawio,+setpcap ";

    ASSERT_EQ(chown((layout + "/bin/kx-enc8").c_str(), 65534, 65534), 0);
    Outcome outcome = run(asNobodyWithTheFileCapability + layoutLauncher + " kx-enc8");
    EXPECT_EQ(exitStatus(outcome), 1);
    EXPECT_NE(outcome.err.find("the program is not safe to start: " + layout +
                               "/bin/kx-enc8 belongs to uid 65534, "
                               "not to root;"),
              std::string::npos)
        << outcome.err;

    ASSERT_EQ(chown((layout + "/bin/kx-enc8").c_str(), 0, 0), 0);
    outcome = run(asNobodyWithTheFileCapability + layoutLauncher + " kx-enc8");
    EXPECT_EQ(exitStatus(outcome), 0) << outcome.err;
    EXPECT_NE(outcome.out.find("env LD_LIBRARY_PATH=" + layout + "/lib/hardware\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_NE(outcome.out.find("env KX_ENC8_PORTS_CONFIG=" EDGES_CONF "\n"), std::string::npos)
        << outcome.out;
    fs::remove_all(layout);
}

} // namespace
