// The launcher's decisions, with every system call it makes recorded by a double that acts as
// the kernel would (or fails, or lies, on request): what is granted, what is given up in which
// order, what the program receives, and that nothing runs when anything goes wrong.

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "Launcher.h"

namespace {

using kxports::Account;
using kxports::Holdings;

constexpr int LastCap = 40;

// Where the installed launcher at /opt/kx/bin finds the hardware library: the relative path
// depends on the install prefix the build was configured with.
const std::string installedHardware =
    (std::filesystem::path("/opt/kx/bin") / KX_PORTS_INSTALLED_HARDWARE_DIR).lexically_normal().string();
constexpr std::uint64_t AllCaps = (std::uint64_t(1) << (LastCap + 1)) - 1;

class FakeSystem : public kxports::System
{
public:
    // The caller: root by default, as under sudo or pkexec.
    uid_t ruid = 0;
    gid_t rgid = 0;
    std::string self = "/opt/kx/bin/kx-enc8-ports";
    std::set<std::string> files = {installedHardware + "/libtavix32.so.1"};
    std::set<std::string> privateDirs = {"/run/user/1000"};
    std::vector<std::string> parentEnv;
    std::map<uid_t, Account> accounts = {{1000, {"ada", "/home/ada", "/bin/bash", 1000}}};
    std::map<std::string, std::vector<gid_t>> memberships = {{"ada", {1000, 24, 27}}};

    // Faults: a call that fails with errno, a call that claims success and changes nothing.
    std::map<std::string, int> failing;
    std::set<std::string> lying;

    std::vector<std::string> calls;
    std::string execPath;
    std::vector<std::string> execArgs, execEnv;
    std::set<std::string> executables = {"/opt/kx/bin/kx-enc8-counterdemo"};

    Holdings held;

    FakeSystem()
    {
        held.groups = {0};
        held.effective = held.permitted = held.bounding = AllCaps;
        held.inheritable = held.ambient = std::uint64_t(1) << 17; // e.g. a root shell given CAP_SYS_RAWIO to pass on
    }

    void becomeUser(uid_t uid, gid_t gid, std::vector<gid_t> groups, std::uint64_t caps)
    {
        ruid = uid;
        rgid = gid;
        for (auto& id : held.uid) id = uid;
        for (auto& id : held.gid) id = gid;
        held.groups = std::move(groups);
        held.effective = held.permitted = caps;
    }

    uid_t realUid() override { return ruid; }
    gid_t realGid() override { return rgid; }
    std::vector<gid_t> currentGroups() override { return held.groups; }
    std::optional<Account> account(uid_t uid) override
    {
        auto found = accounts.find(uid);
        return found == accounts.end() ? std::nullopt : std::optional<Account>(found->second);
    }
    std::vector<gid_t> accountGroups(const std::string& name, gid_t gid) override
    {
        auto found = memberships.find(name);
        return found == memberships.end() ? std::vector<gid_t>{gid} : found->second;
    }
    std::string executablePath() override { return self; }
    bool fileExists(const std::string& path) override { return files.count(path) > 0; }
    bool privateDirectoryOf(const std::string& path, uid_t uid) override
    {
        return uid == 1000 && privateDirs.count(path) > 0;
    }
    std::vector<std::string> parentEnvironment(uid_t) override { return parentEnv; }

    int ioperm(unsigned long from, unsigned long num, int on) override
    {
        std::ostringstream call;
        call << "ioperm 0x" << std::hex << std::uppercase << from << std::dec << " " << num << " " << on;
        return record(call.str(), "ioperm", [] {});
    }
    int setgroups(const std::vector<gid_t>& groups) override
    {
        std::string call = "setgroups";
        for (gid_t g : groups) call += " " + std::to_string(g);
        return record(call, "setgroups", [&] { held.groups = groups; }, CapSetGid);
    }
    int setresgid(gid_t gid) override
    {
        return record("setresgid " + std::to_string(gid), "setresgid", [&] { for (auto& id : held.gid) id = gid; },
                      held.gid[0] == gid ? -1 : CapSetGid);
    }
    int setresuid(uid_t uid) override
    {
        // Unlike the kernel, leaving root clears no capability set here: each set must be
        // cleared by the call meant for it.
        return record("setresuid " + std::to_string(uid), "setresuid", [&] { for (auto& id : held.uid) id = uid; },
                      held.uid[0] == uid ? -1 : CapSetUid);
    }
    int lastCapability() override { return LastCap; }
    int dropBounding(int cap) override
    {
        // One entry for the whole sweep keeps the log readable; each call is still checked.
        if (cap == 0)
            calls.push_back("dropBounding 0.." + std::to_string(LastCap));
        return record("", "dropBounding", [&] { held.bounding &= ~(std::uint64_t(1) << cap); }, CapSetPcap);
    }
    int clearAmbient() override { return record("clearAmbient", "clearAmbient", [&] { held.ambient = 0; }); }
    int clearCapabilities() override
    {
        return record("clearCapabilities", "clearCapabilities",
                      [&] { held.effective = held.permitted = held.inheritable = 0; });
    }
    int setNoNewPrivs() override { return record("setNoNewPrivs", "setNoNewPrivs", [&] { held.noNewPrivs = true; }); }
    std::optional<Holdings> holdings() override { return held; }
    int changeDirectory(const std::string& path) override
    {
        calls.push_back("chdir " + path);
        if (path != "/" && path != "/home/ada") {
            errno = ENOENT;
            return -1;
        }
        return 0;
    }
    int setuid(uid_t uid) override
    {
        calls.push_back("setuid " + std::to_string(uid));
        if (held.effective & (std::uint64_t(1) << CapSetUid)) {
            for (auto& id : held.uid) id = uid;
            return 0;
        }
        errno = EPERM;
        return -1;
    }
    int execve(const std::string& path, const std::vector<std::string>& argv,
               const std::vector<std::string>& environment) override
    {
        calls.push_back("execve " + path);
        if (!executables.count(path)) {
            errno = ENOENT;
            return -1;
        }
        execPath = path;
        execArgs = argv;
        execEnv = environment;
        return 0;
    }

    bool executed() const { return !execPath.empty(); }
    std::optional<std::string> programVariable(const std::string& name) const
    {
        for (const std::string& e : execEnv)
            if (e.compare(0, name.size() + 1, name + "=") == 0)
                return e.substr(name.size() + 1);
        return std::nullopt;
    }

private:
    static constexpr int CapSetGid = 6, CapSetUid = 7, CapSetPcap = 8;

    // Runs a call as the kernel would: EPERM without the capability it needs (-1: none), the
    // requested fault, or the change (unless the call is lying).
    template <class Change> int record(const std::string& call, const std::string& name, Change change, int needs = -1)
    {
        if (!call.empty())
            calls.push_back(call);
        if (auto f = failing.find(name); f != failing.end()) {
            errno = f->second;
            return -1;
        }
        if (needs >= 0 && !(held.effective & (std::uint64_t(1) << needs))) {
            errno = EPERM;
            return -1;
        }
        if (!lying.count(name))
            change();
        return 0;
    }
};

struct Result
{
    int status;
    std::string out, err;
};

const std::vector<std::string> sudoEnv = {"SUDO_UID=1000", "SUDO_GID=1000", "SUDO_USER=ada",
                                          "DISPLAY=:0",    "XAUTHORITY=/home/ada/.Xauthority",
                                          "PATH=/tmp/evil:/usr/bin", "LD_PRELOAD=/tmp/evil.so",
                                          "LD_LIBRARY_PATH=/tmp/evil", "HOME=/root", "LC_TIME=de_DE.UTF-8",
                                          "KX_ENC8_PORTS=0-FFFF", "IFS=x"};

Result launch(FakeSystem& system, const std::vector<std::string>& args, const std::vector<std::string>& env = sudoEnv)
{
    std::ostringstream out, err;
    const int status = kxports::run(args, env, system, out, err);
    return {status, out.str(), err.str()};
}

// One line, and the words the user needs.
void expectOneLine(const std::string& text, const std::string& says)
{
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("kx-enc8-ports: "), std::string::npos) << text;
    EXPECT_NE(text.find(says), std::string::npos) << text;
}

TEST(Launcher, GrantsTheCardsPortsOnceThenGivesUpEverythingBeforeTheProgramRuns)
{
    FakeSystem system;
    const Result result = launch(system, {});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(system.calls, (std::vector<std::string>{
                                "ioperm 0x300 21 1", "setgroups 1000 24 27", "setresgid 1000",
                                "dropBounding 0..40", "clearAmbient", "setresuid 1000", "clearCapabilities",
                                "setNoNewPrivs", "setuid 0", "execve /opt/kx/bin/kx-enc8-counterdemo"}));
    EXPECT_EQ(system.execArgs, (std::vector<std::string>{"/opt/kx/bin/kx-enc8-counterdemo"}));
    EXPECT_TRUE(system.held.noNewPrivs);
    EXPECT_EQ(system.held.bounding, 0u);
}

TEST(Launcher, TheBaseMovesTheGrantAndTheWindowTheLibraryIsTold)
{
    struct Case { std::vector<std::string> args; const char* grant; const char* window; };
    const Case cases[] = {
        {{"--base", "280"}, "ioperm 0x280 21 1", "280-294"},
        {{"--base=0x2a0"}, "ioperm 0x2A0 21 1", "2A0-2B4"},
        {{"--base", "0"}, "ioperm 0x0 21 1", "0-14"},
        {{"--base", "FFEB", "--"}, "ioperm 0xFFEB 21 1", "FFEB-FFFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        FakeSystem system;
        const Result result = launch(system, c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), c.grant), 1);
        EXPECT_EQ(std::count_if(system.calls.begin(), system.calls.end(),
                                [](const std::string& call) { return call.rfind("ioperm", 0) == 0; }),
                  1);
        EXPECT_EQ(system.programVariable("KX_ENC8_PORTS"), c.window);
    }
}

TEST(Launcher, TheInvokingUserComesFromSudoPkexecOrTheRealIds)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> env;
        uid_t ruid;
        const char* groupsCall; // nullptr: the caller's groups are kept, not set
        uid_t uid;
        gid_t gid;
    };
    const Case cases[] = {
        {"sudo", {"SUDO_UID=1000", "SUDO_GID=100"}, 0, "setgroups 1000 24 27", 1000, 100},
        {"pkexec: the account's group", {"PKEXEC_UID=1000"}, 0, "setgroups 1000 24 27", 1000, 1000},
        {"pkexec before sudo", {"PKEXEC_UID=1000", "SUDO_UID=2000", "SUDO_GID=2000"}, 0, "setgroups 1000 24 27", 1000, 1000},
        {"an id without an account keeps only its group", {"SUDO_UID=3000", "SUDO_GID=3000"}, 0, "setgroups 3000", 3000, 3000},
        // A user with the file capability could write any variable: only the real ids count.
        {"file capability ignores the variables", {"SUDO_UID=0", "SUDO_GID=0", "PKEXEC_UID=0"}, 1000, nullptr, 1000, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        if (c.ruid != 0) // holds CAP_SYS_RAWIO and CAP_SETPCAP, as `setcap cap_sys_rawio,cap_setpcap=ep` gives
            system.becomeUser(c.ruid, 1000, {1000, 24}, (1u << 17) | (1u << 8));
        const Result result = launch(system, {}, c.env);
        ASSERT_EQ(result.status, 0) << result.err;
        const bool groupsSet = std::count_if(system.calls.begin(), system.calls.end(), [](const std::string& call) {
                                   return call.rfind("setgroups", 0) == 0;
                               }) > 0;
        if (c.groupsCall)
            EXPECT_NE(std::find(system.calls.begin(), system.calls.end(), c.groupsCall), system.calls.end());
        else
            EXPECT_FALSE(groupsSet);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(system.held.uid[i], c.uid);
            EXPECT_EQ(system.held.gid[i], c.gid);
        }
        EXPECT_TRUE(system.executed());
    }
}

TEST(Launcher, UnderPkexecTheProgramStartsInTheUsersHome)
{
    struct Case { const char* name; std::vector<std::string> env; std::string home; std::vector<std::string> chdirs; };
    const Case cases[] = {
        {"pkexec", {"PKEXEC_UID=1000"}, "/home/ada", {"chdir /home/ada"}},
        {"pkexec, home gone", {"PKEXEC_UID=1000"}, "/home/gone", {"chdir /home/gone", "chdir /"}},
        {"sudo keeps the caller's folder", sudoEnv, "/home/ada", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.accounts[1000].home = c.home;
        ASSERT_EQ(launch(system, {}, c.env).status, 0);
        std::vector<std::string> chdirs;
        for (const std::string& call : system.calls)
            if (call.rfind("chdir", 0) == 0)
                chdirs.push_back(call);
        EXPECT_EQ(chdirs, c.chdirs);
        EXPECT_EQ(system.calls.back().rfind("execve", 0), 0u) << "after the drop, before the program";
    }
}

TEST(Launcher, RefusesBeforeGrantingAnything)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args, env;
        int status;
        const char* says;
    };
    const std::vector<std::string> none;
    const Case cases[] = {
        {"root with no invoking user", none, {"DISPLAY=:0"}, 1, "refusing to run the program as root"},
        {"sudo by root", none, {"SUDO_UID=0", "SUDO_GID=0"}, 1, "started by root itself"},
        {"group root", none, {"SUDO_UID=1000", "SUDO_GID=0"}, 1, "group root"},
        {"uid not a number", none, {"SUDO_UID=1000x", "SUDO_GID=1000"}, 1, "SUDO_UID=\"1000x\" is not a user id"},
        {"uid -1", none, {"PKEXEC_UID=4294967295"}, 1, "is not a user id"},
        {"gid not a number", none, {"SUDO_UID=1000", "SUDO_GID="}, 1, "SUDO_GID=\"\" is not a group id"},
        {"no account and no group", none, {"PKEXEC_UID=3000"}, 1, "has no account"},
        {"base past the last port", {"--base", "FFEC"}, sudoEnv, 2, "give 0 to FFEB"},
        {"base of five digits", {"--base", "10300"}, sudoEnv, 2, "\"10300\" is no base address"},
        {"base not hexadecimal", {"--base=30G"}, sudoEnv, 2, "\"30G\" is no base address"},
        {"base empty", {"--base="}, sudoEnv, 2, "\"\" is no base address"},
        {"base signed", {"--base", "-300"}, sudoEnv, 2, "\"-300\" is no base address"},
        {"base missing", {"--base"}, sudoEnv, 2, "--base needs"},
        {"unknown option", {"--all-ports"}, sudoEnv, 2, "unknown option --all-ports"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        const Result result = launch(system, c.args, c.env);
        EXPECT_EQ(result.status, c.status);
        expectOneLine(result.err, c.says);
        EXPECT_EQ(system.calls, std::vector<std::string>{});
    }
}

TEST(Launcher, RefusedPortsStopEverythingAndSayWhatToDo)
{
    struct Case { const char* name; int error; bool privileged; const char* says; };
    const Case cases[] = {
        {"kernel without port access", ENOSYS, true, "this kernel gives programs no access to I/O ports"},
        {"refused by the kernel", EPERM, true, "no permission to use I/O ports 0x300-0x314"},
        {"odd error", EIO, true, "cannot use I/O ports 0x300-0x314"},
        // Unprivileged, the kernel is not even asked: the remedy is sudo or pkexec.
        {"unprivileged", 0, false, "start it through sudo or pkexec"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        if (c.error)
            system.failing["ioperm"] = c.error;
        if (!c.privileged)
            system.becomeUser(1000, 1000, {1000}, 0);
        const Result result = launch(system, {});
        EXPECT_EQ(result.status, 1);
        expectOneLine(result.err, c.says);
        EXPECT_EQ(system.calls, c.privileged ? std::vector<std::string>{"ioperm 0x300 21 1"}
                                             : std::vector<std::string>{});
    }
}

TEST(Launcher, AnyDropThatFailsOrChangesNothingStopsTheProgram)
{
    const char* const steps[] = {"setgroups",    "setresgid",         "dropBounding", "clearAmbient",
                                 "setresuid",    "clearCapabilities", "setNoNewPrivs"};
    for (const char* step : steps) {
        for (bool lie : {false, true}) {
            SCOPED_TRACE(std::string(step) + (lie ? " claims success and changes nothing" : " fails"));
            FakeSystem system;
            if (lie)
                system.lying.insert(step);
            else
                system.failing[step] = EPERM;
            const Result result = launch(system, {});
            EXPECT_EQ(result.status, 1);
            expectOneLine(result.err, "the program was not started");
            EXPECT_FALSE(system.executed());
            EXPECT_EQ(std::count_if(system.calls.begin(), system.calls.end(),
                                    [](const std::string& call) { return call.rfind("execve", 0) == 0; }),
                      0);
        }
    }
}

TEST(Launcher, WithoutCapSetpcapTheBoundingSetCannotGoSoNothingRuns)
{
    // The file capability alone (cap_sys_rawio) cannot empty the bounding set.
    FakeSystem system;
    system.becomeUser(1000, 1000, {1000}, 1u << 17);
    const Result result = launch(system, {}, {});
    EXPECT_EQ(result.status, 1);
    expectOneLine(result.err, "cap_sys_rawio,cap_setpcap=ep");
    EXPECT_FALSE(system.executed());
}

TEST(Launcher, TheProgramGetsTheSessionAndNothingElseOfTheCaller)
{
    FakeSystem system;
    system.parentEnv = {"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:9", "LD_PRELOAD=/tmp/parent.so"};
    const Result result = launch(system, {"--", "/opt/kx/bin/kx-enc8-counterdemo", "-x"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(system.execArgs, (std::vector<std::string>{"/opt/kx/bin/kx-enc8-counterdemo", "-x"}));
    const std::map<std::string, std::string> expected = {
        {"DISPLAY", ":0"}, // the launcher's own value wins over the parent's
        {"XAUTHORITY", "/home/ada/.Xauthority"},
        {"WAYLAND_DISPLAY", "wayland-1"},
        {"XDG_RUNTIME_DIR", "/run/user/1000"},
        {"LC_TIME", "de_DE.UTF-8"},
        {"HOME", "/home/ada"},
        {"USER", "ada"},
        {"LOGNAME", "ada"},
        {"SHELL", "/bin/bash"},
        {"PATH", "/usr/local/bin:/usr/bin:/bin"},
        {"LD_LIBRARY_PATH", installedHardware},
        {"KX_ENC8_PORTS", "300-314"},
    };
    std::map<std::string, std::string> got;
    for (const std::string& e : system.execEnv)
        got[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
    EXPECT_EQ(got, expected);
}

TEST(Launcher, ARuntimeFolderThatIsNotTheUsersOwnIsNotPassedOn)
{
    FakeSystem system;
    std::vector<std::string> env = sudoEnv;
    env.push_back("XDG_RUNTIME_DIR=/run/user/0");
    system.privateDirs.clear();
    ASSERT_EQ(launch(system, {}, env).status, 0);
    EXPECT_EQ(system.programVariable("XDG_RUNTIME_DIR"), std::nullopt);
}

TEST(Launcher, FindsTheProgramAndTheHardwareLibrary)
{
    struct Case
    {
        const char* name;
        std::string self, library;
        std::vector<std::string> args;
        std::set<std::string> executables;
        std::vector<std::string> execs; // every execve tried, in order
        std::string libraryPath;
    };
    const Case cases[] = {
        {"build tree", "/src/build/bin/kx-enc8-ports", "/src/build/lib/hardware/libtavix32.so.1", {},
         {"/src/build/bin/kx-enc8-counterdemo"}, {"execve /src/build/bin/kx-enc8-counterdemo"},
         "/src/build/lib/hardware"},
        // A bare name is looked up in the fixed PATH, never the caller's /tmp/evil.
        {"bare name", "/opt/kx/bin/kx-enc8-ports", installedHardware + "/libtavix32.so.1", {"mytool", "a"},
         {"/usr/bin/mytool"}, {"execve /usr/local/bin/mytool", "execve /usr/bin/mytool"},
         installedHardware},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.self = c.self;
        system.files = {c.library};
        system.executables = c.executables;
        const Result result = launch(system, c.args);
        ASSERT_EQ(result.status, 0) << result.err;
        std::vector<std::string> execs;
        for (const std::string& call : system.calls)
            if (call.rfind("execve", 0) == 0)
                execs.push_back(call);
        EXPECT_EQ(execs, c.execs);
        EXPECT_EQ(system.programVariable("LD_LIBRARY_PATH"), c.libraryPath);
    }
}

TEST(Launcher, MissingLibraryOrProgramIsReported)
{
    {
        SCOPED_TRACE("no hardware library: refused before the grant");
        FakeSystem system;
        system.files.clear();
        const Result result = launch(system, {});
        EXPECT_EQ(result.status, 1);
        expectOneLine(result.err, "libtavix32.so.1 is in neither " + installedHardware + " nor /opt/kx/lib/hardware");
        EXPECT_EQ(system.calls, std::vector<std::string>{});
    }
    {
        SCOPED_TRACE("no program: reported after the drop");
        FakeSystem system;
        const Result result = launch(system, {"/nowhere/tool"});
        EXPECT_EQ(result.status, 127);
        expectOneLine(result.err, "cannot start /nowhere/tool (No such file or directory)");
        EXPECT_EQ(system.held.uid[0], 1000u);
    }
}

TEST(Launcher, HelpNeedsNoPrivilege)
{
    FakeSystem system;
    const Result result = launch(system, {"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("usage: kx-enc8-ports [--base HEX]"), std::string::npos);
    EXPECT_EQ(system.calls, std::vector<std::string>{});
}

} // namespace
