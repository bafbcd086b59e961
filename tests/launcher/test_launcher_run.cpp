// The real kx-enc8-ports binary on this machine: refused as an unprivileged user, and run as
// root with only the port grant faked (a preloaded ioperm, since this kernel may have no port
// access), where the program it starts must hold the invoking user's ids and nothing else.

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

namespace {

struct Outcome
{
    int status = -1;
    std::string out, err;
};

// Runs a shell command, standard output and standard error apart.
Outcome run(const std::string& command)
{
    Outcome outcome;
    const std::string errFile = "/tmp/kx-ports-run-" + std::to_string(getpid()) + ".err";
    FILE* pipe = popen(("exec " + command + " 2>" + errFile).c_str(), "r");
    if (!pipe)
        return outcome;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        outcome.out += buffer.data();
    outcome.status = pclose(pipe);
    std::ifstream err(errFile);
    outcome.err.assign(std::istreambuf_iterator<char>(err), std::istreambuf_iterator<char>());
    std::remove(errFile.c_str());
    return outcome;
}

void expectRefusal(const Outcome& outcome, const std::string& says)
{
    ASSERT_TRUE(WIFEXITED(outcome.status)) << outcome.err;
    EXPECT_NE(WEXITSTATUS(outcome.status), 0);
    EXPECT_EQ(outcome.out, "") << "the program ran";
    EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << "not one line: " << outcome.err;
    EXPECT_NE(outcome.err.find(says), std::string::npos) << outcome.err;
}

const std::string launcher = KX_ENC8_PORTS;
const std::string reporter = STATUS_REPORTER;
const std::string asNobody = "/usr/bin/setpriv --reuid=65534 --regid=65534 --clear-groups --inh-caps=-all "
                             "--bounding-set=-all ";
// The sanitized suite's options go along (the launcher itself drops them for the program): the
// fake grant is preloaded, which the sanitizer's link-order check would otherwise refuse.
std::string sanitizerOptions()
{
    const char* options = std::getenv("ASAN_OPTIONS");
    return options ? "ASAN_OPTIONS='" + std::string(options) + "' " : std::string();
}
const std::string fromNobodysSudo = "env -i " + sanitizerOptions()
                                    + "SUDO_UID=65534 SUDO_GID=65534 SUDO_USER=nobody DISPLAY=:1 "
                                      "PATH=/tmp/kx-evil:/usr/bin LD_LIBRARY_PATH=/tmp/kx-evil SOMETHING=else ";

// The status lines of the program, "Uid" -> "65534 65534 65534 65534", and its environment.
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
        if (colon == std::string::npos)
            continue;
        std::istringstream value(line.substr(colon + 1));
        std::string word, joined;
        while (value >> word)
            joined += (joined.empty() ? "" : " ") + word;
        result[line.substr(0, colon)] = joined;
    }
    return result;
}

TEST(LauncherRun, AnUnprivilegedUserIsToldHowToStartIt)
{
    std::string command = launcher;
    if (geteuid() == 0) {
        if (access("/usr/bin/setpriv", X_OK) != 0)
            GTEST_SKIP() << "setpriv is not installed";
        command = asNobody + launcher;
    }
    expectRefusal(run(command + " -- " + reporter), "start it through sudo or pkexec");
}

TEST(LauncherRun, RootWithNoUserToReturnToIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    expectRefusal(run("env -i " + launcher + " -- " + reporter), "refusing to run the program as root");
}

TEST(LauncherRun, TheProgramHoldsTheUsersIdsAndNoRightsButThePorts)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const std::string log = "/tmp/kx-ports-ioperm-" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    const Outcome outcome = run(fromNobodysSudo + "LD_PRELOAD=" + IOPERM_REFUSER + " KX_IOPERM_ALLOW=300-314 "
                                + "KX_IOPERM_LOG=" + log + " " + launcher + " --base 300 -- " + reporter);
    std::ifstream logFile(log);
    const std::string grants((std::istreambuf_iterator<char>(logFile)), std::istreambuf_iterator<char>());
    std::remove(log.c_str());
    ASSERT_TRUE(WIFEXITED(outcome.status));
    ASSERT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(grants, "300 21 1\n") << "exactly the card's ports, once";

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
        {"env KX_ENC8_PORTS", "300-314"},
        {"env PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"env LD_LIBRARY_PATH", HARDWARE_DIR},
        {"env DISPLAY", ":1"},
        {"env USER", "nobody"},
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
    for (const char* gone : {"env LD_PRELOAD", "env SOMETHING", "env KX_IOPERM_LOG", "env SUDO_UID"})
        EXPECT_EQ(f.count(gone), 0u) << gone << " reached the program";
}

TEST(LauncherRun, TheRealGrantOnThisKernelIsExplainedOrWorks)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const Outcome outcome = run(fromNobodysSudo + launcher + " -- " + reporter);
    if (outcome.err.find("this kernel gives programs no access to I/O ports") != std::string::npos) {
        expectRefusal(outcome, "use a kernel that has it");
        return;
    }
    // A kernel with port access: the grant was real, and the program ran as nobody.
    ASSERT_TRUE(WIFEXITED(outcome.status));
    EXPECT_EQ(WEXITSTATUS(outcome.status), 0) << outcome.err;
    EXPECT_EQ(fields(outcome.out)["Uid"], "65534 65534 65534 65534");
}

} // namespace
