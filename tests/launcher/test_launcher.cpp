// The launcher's decisions, with every system call it makes recorded by a double that acts as
// the kernel would (or fails, or lies, on request): what is granted, what is given up in which
// order, what the program receives, and that nothing runs when anything goes wrong.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "KxEnc8Version.h"
#include "Launcher.h"

namespace {

using kxports::Account;
using kxports::FileStatus;
using kxports::Holdings;
using kxports::OpenedFile;
using kxports::ParentProcess;

// The highest capability number the double reports through lastCapability(). Capabilities count
// from 0, so AllCaps has 41 bits set, 0 to 40, and the bounding set reaches 0 only when the sweep
// drops each of them, the last one included.
constexpr int LastCap = 40;
constexpr std::uint64_t AllCaps = (std::uint64_t(1) << (LastCap + 1)) - 1;
// The type bits are part of each mode, as in st_mode: resolve() asks S_ISDIR, so a bare 0755 would
// not count as a folder. None of the three is writable by group or others.
constexpr mode_t Folder = S_IFDIR | 0755, File = S_IFREG | 0644, Program = S_IFREG | 0755;

// The library's folder is relative to the folder the launcher sits in: /opt/kx/bin with
// ../lib/kx-enc8/hardware gives /opt/kx/lib/kx-enc8/hardware, the value of installedHardware
// below.
const kxports::Setup setup = {"/etc/kx-enc8/ports.conf", "../lib/kx-enc8/hardware"};
const std::string installedHardware = "/opt/kx/lib/kx-enc8/hardware";
// The literal is split because a hex escape takes every hex digit that follows: the E would be
// read as part of \x7f.
const std::string elf = "\x7f"
                        "ELF";

// A kernel in memory. Calls that change rights go through record(), which logs them in `calls`,
// applies a requested fault or a missing capability, and only then changes `held`; holdings()
// hands `held` back, so the launcher can compare what it asked for with what it got. Files come
// from nodes, contents and links. Tests set the public fields before the launch and read calls,
// logLines, held and the exec fields after it.
class FakeSystem : public kxports::System
{
public:
    // The caller: root by default, as under sudo or pkexec.
    uid_t ruid = 0;
    gid_t rgid = 0;
    std::string self = "/opt/kx/bin/kx-enc8-ports";
    std::set<std::string> privateDirs = {"/run/user/1000"};
    std::optional<ParentProcess> parent = ParentProcess{0, true}; // sudo itself
    std::vector<std::string> parentEnv;
    bool parentEnvironmentRead = false;
    std::map<uid_t, Account> accounts = {{1000, {"ada", "/home/ada", "/bin/bash", 1000}}};
    std::map<std::string, std::vector<gid_t>> memberships = {{"ada", {1000, 24, 27}}};

    // The file system: files and any folder that is not root's 0755 (the folders above a file
    // exist); links are paths that stand for another.
    std::map<std::string, FileStatus> nodes = {
        {"/root", {0, S_IFDIR | 0700}},
        {"/root/.cache", {0, S_IFDIR | 0700}},
        {"/etc/kx-enc8/ports.conf", {0, File}},
        {"/opt/kx/bin/kx-enc8-counterdemo", {0, Program}},
        {"/opt/kx/bin/kx-enc8", {0, Program}},
        {"/opt/tools/logger", {0, Program}},
        {"/opt/tools/script", {0, Program}},
        {"/bin/sh", {0, Program}},
        {installedHardware + "/libtavix32.so.1", {0, File}},
    };
    // The second base carries a trailing comment and the third is in lower case, which messages
    // show as 2A0. E0 is listed and still refused, since 0xE0-0xF4 lies in the PC's own range. The
    // script starts with #! and so lacks the ELF head the launcher asks for.
    std::map<std::string, std::string> contents = {
        {"/etc/kx-enc8/ports.conf",
         "# the cards\nbase 300\nbase 280   # second card\nbase 2a0\nbase E0\n\n"
         "program /opt/tools/logger\nprogram /opt/tools/script\n"},
        {"/opt/kx/bin/kx-enc8-counterdemo", elf + "..."},
        {"/opt/kx/bin/kx-enc8", elf},
        {"/opt/tools/logger", elf},
        {"/opt/tools/script", "#!/bin/sh\n"},
        {"/bin/sh", elf},
    };
    // Only resolve() follows these. openFile() looks up the exact name in nodes, so a path through
    // this link opens only once it is canonical: /opt/kx/current/kx-enc8 becomes
    // /opt/kx/bin/kx-enc8.
    std::map<std::string, std::string> links = {{"/opt/kx/current", "/opt/kx/bin"}};

    // Faults: a call that fails with errno, a call that claims success and changes nothing.
    std::map<std::string, int> failing;
    std::set<std::string> lying;

    std::vector<std::string> calls;
    std::vector<std::string> logLines;
    // Paths by handle. closeFile() removes nothing, so the size grows with each openFile() and
    // handles do not repeat; execute() and closeDescriptorsAbove2() use it to turn a handle back
    // into a path.
    std::map<int, std::string> opened;
    std::string execPath;
    std::vector<std::string> execArgs, execEnv;
    std::set<std::string> startable = {"/opt/kx/bin/kx-enc8-counterdemo", "/opt/kx/bin/kx-enc8",
                                       "/opt/tools/logger"};

    Holdings held;

    // Starts as root with full sets. The non-empty ambient set matters: if it began at 0, a
    // clearAmbient that changes nothing would look the same as one that worked, and the test of
    // lying calls could not tell them apart.
    FakeSystem()
    {
        held.groups = {0};
        held.effective = held.permitted = held.bounding = AllCaps;
        held.inheritable = held.ambient = std::uint64_t(1)
                                          << 17; // e.g. a root shell given CAP_SYS_RAWIO to pass on
    }

    // Sets the ids, the groups and the effective and permitted sets only. The bounding,
    // inheritable and ambient sets stay as the constructor left them, so an ordinary user here
    // still has a full bounding set, which takes CAP_SETPCAP to drop.
    void becomeUser(uid_t uid, gid_t gid, std::vector<gid_t> groups, std::uint64_t caps)
    {
        ruid = uid;
        rgid = gid;
        for (auto& id : held.uid)
            id = uid;
        for (auto& id : held.gid)
            id = gid;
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
    // A name with no entry gets just the gid it was asked with, which is how uid 3000 with
    // SUDO_GID=3000 ends in "setgroups 3000".
    std::vector<gid_t> accountGroups(const std::string& name, gid_t gid) override
    {
        auto found = memberships.find(name);
        return found == memberships.end() ? std::vector<gid_t>{gid} : found->second;
    }
    std::string executablePath() override { return self; }
    bool privateDirectoryOf(const std::string& path, uid_t uid) override
    {
        return uid == 1000 && privateDirs.count(path) > 0;
    }
    std::optional<ParentProcess> parentProcess() override { return parent; }
    // The user who started sudo: unless a test says otherwise, the one SUDO_UID names (launch()).
    std::optional<uid_t> invoker = 1000;
    // While true, launch() overwrites invoker with the id in SUDO_UID. A test in which sudo was
    // started by someone else must clear it, or its own invoker is lost.
    bool invokerIsSudoUid = true;
    std::optional<uid_t> sudoInvoker() override { return invoker; }
    std::vector<std::string> parentEnvironment() override
    {
        parentEnvironmentRead = true;
        return parentEnv;
    }

    // Resolved as uid 0, for which resolve() skips the search permission; callersCanonicalPath()
    // passes the caller's uid and is stopped at /root. The rows with closed folders rely on that
    // difference.
    std::string canonicalPath(const std::string& path) override { return resolve(path, 0); }
    std::string callersCanonicalPath(const std::string& path, uid_t uid, gid_t,
                                     const std::vector<gid_t>&) override
    {
        return resolve(path, uid);
    }

    // As the kernel walks a path for `uid`: each folder looked in must let them search it (a `..`
    // is looked up in the folder it leaves), each name must exist, links are followed.
    std::string resolve(const std::string& path, uid_t uid, int depth = 0) const
    {
        std::vector<std::string> parts;
        std::istringstream names(path);
        for (std::string name; std::getline(names, name, '/');)
            if (!name.empty() && name != ".")
                parts.push_back(name);
        std::string current; // "" is /
        for (std::size_t i = 0; i < parts.size(); ++i) {
            // The folder is checked before the name in it, so a closed or missing folder ends the
            // walk even if a later `..` would leave it again.
            const FileStatus folder = status(current.empty() ? "/" : current);
            if (!S_ISDIR(folder.mode)) {
                errno = ENOTDIR;
                return {};
            }
            // For uid 1000, /root/.cache/../../opt/kx/bin/kx-enc8 passes / and finds /root, then
            // stops here because /root is root's and 0700. With uid 0 the same path goes on and
            // ends at /opt/kx/bin/kx-enc8.
            if (uid != 0 && folder.owner != uid && !(folder.mode & S_IXOTH)) {
                errno = EACCES;
                return {};
            }
            if (parts[i] == "..") {
                // Cuts the last name: /opt/tools becomes /opt, and /opt becomes "", which stands
                // for /. At "" rfind() finds nothing and substr() keeps the empty string, so `..`
                // at the root stays there.
                current = current.substr(0, current.rfind('/'));
                continue;
            }
            current += "/" + parts[i];
            if (auto link = links.find(current); link != links.end()) {
                // Links that point at each other would otherwise recurse without end. The depth
                // counts nested resolve() calls, and ELOOP is the kernel's own answer to this.
                if (depth > 8) {
                    errno = ELOOP;
                    return {};
                }
                current = resolve(link->second, uid, depth + 1);
                if (current.empty())
                    return {};
                continue;
            }
            if (!exists(current)) {
                errno = ENOENT;
                return {};
            }
        }
        return current.empty() ? "/" : current;
    }
    bool exists(const std::string& path) const
    {
        // A folder need not be listed: /opt/tools is no key, but lower_bound() lands on
        // /opt/tools/logger, which starts with "/opt/tools/". The slash in the prefix matters:
        // once kx-enc8 is erased, the next key is kx-enc8-counterdemo, which must not count as it.
        auto at = nodes.lower_bound(path);
        return at != nodes.end() && (at->first == path || at->first.rfind(path + "/", 0) == 0);
    }
    std::optional<OpenedFile> openFile(const std::string& canonical, std::size_t headBytes) override
    {
        // Only a path that is itself a key opens. /opt/tools exists for resolve() through the
        // files below it and still fails here with ENOENT, which the row for a listed program that
        // cannot be opened uses.
        if (!nodes.count(canonical)) {
            errno = ENOENT;
            return std::nullopt;
        }
        OpenedFile file;
        const std::filesystem::path path(canonical);
        std::string walked;
        // The chain runs from the root down to the file, with owner and mode at each step:
        // /opt/tools/logger gives /, /opt, /opt/tools and the file, so a writable folder high up
        // shows. Names without a node of their own get root's 0755 from status().
        file.chain.emplace_back("/", status("/"));
        for (const auto& part : path.relative_path()) {
            walked += "/" + part.string();
            file.chain.emplace_back(walked, status(walked));
        }
        file.head = contents[canonical].substr(0, headBytes);
        file.handle = 10 + static_cast<int>(opened.size());
        opened[file.handle] = canonical;
        return file;
    }
    void closeFile(int) override {}
    void log(const std::string& line) override { logLines.push_back(line); }
    int disableCoreDumps() override
    {
        return record("disableCoreDumps", "disableCoreDumps", [] {});
    }
    int iopl(int level) override
    {
        return record("iopl " + std::to_string(level), "iopl", [] {});
    }

    // `on` picks the name under which a fault is requested: "ioperm" fails the grant alone,
    // "ioperm off" the call that takes old ports away. The text puts the first port in hex, the
    // count in decimal and the flag last, as in "ioperm 0x300 21 1", and granted() reads that last
    // character.
    int ioperm(unsigned long from, unsigned long num, int on) override
    {
        std::ostringstream call;
        call << "ioperm 0x" << std::hex << std::uppercase << from << std::dec << " " << num << " "
             << on;
        return record(call.str(), on ? "ioperm" : "ioperm off", [] {});
    }
    // CAP_SETGID is needed whatever the groups are, even for the ones held already. A launcher
    // with only the file capability therefore has to leave the caller's groups alone.
    int setgroups(const std::vector<gid_t>& groups) override
    {
        std::string call = "setgroups";
        for (gid_t g : groups)
            call += " " + std::to_string(g);
        return record(
            call, "setgroups", [&] { held.groups = groups; }, CapSetGid);
    }
    // Setting the id already held needs no capability, hence the -1. On the file-capability route
    // the gid is 1000 and stays 1000 without CAP_SETGID; any other gid would fail with EPERM.
    int setresgid(gid_t gid) override
    {
        return record(
            "setresgid " + std::to_string(gid), "setresgid",
            [&] {
                for (auto& id : held.gid)
                    id = gid;
            },
            held.gid[0] == gid ? -1 : CapSetGid);
    }
    int setresuid(uid_t uid) override
    {
        // Unlike the kernel, leaving root clears no capability set here: each set must be
        // cleared by the call meant for it.
        return record(
            "setresuid " + std::to_string(uid), "setresuid",
            [&] {
                for (auto& id : held.uid)
                    id = uid;
            },
            held.uid[0] == uid ? -1 : CapSetUid);
    }
    int lastCapability() override { return LastCap; }
    // Clears one bit and needs CAP_SETPCAP each time, so the sweep must come before
    // clearCapabilities. The empty text keeps record() from logging the 41 calls one by one; the
    // entry is written at capability 0 only.
    int dropBounding(int cap) override
    {
        // One entry for the whole sweep keeps the log readable; each call is still checked.
        if (cap == 0)
            calls.push_back("dropBounding 0.." + std::to_string(LastCap));
        return record(
            "", "dropBounding", [&] { held.bounding &= ~(std::uint64_t(1) << cap); }, CapSetPcap);
    }
    int clearAmbient() override
    {
        return record("clearAmbient", "clearAmbient", [&] { held.ambient = 0; });
    }
    // Empties three sets at once and leaves bounding and ambient to their own calls. Once the
    // effective set is 0, later calls that need a capability fail, among them the setuid(0) the
    // launcher tries as a proof.
    int clearCapabilities() override
    {
        return record("clearCapabilities", "clearCapabilities",
                      [&] { held.effective = held.permitted = held.inheritable = 0; });
    }
    int setNoNewPrivs() override
    {
        return record("setNoNewPrivs", "setNoNewPrivs", [&] { held.noNewPrivs = true; });
    }
    // How many reads of the process status succeed (-1: every one).
    int readableHoldings = -1;
    std::optional<Holdings> holdings() override
    {
        // Counts down to 0 and then fails; -1 matches neither test and does not change. With 1,
        // the first read works and the one after the drop does not.
        if (readableHoldings == 0)
            return std::nullopt;
        if (readableHoldings > 0)
            --readableHoldings;
        return held;
    }
    int changeDirectory(const std::string& path) override
    {
        calls.push_back("chdir " + path);
        if (path != "/" && path != "/home/ada") {
            errno = ENOENT;
            return -1;
        }
        return 0;
    }
    // The launcher calls this with 0 after the drop and needs it to fail: EPERM shows that the way
    // back to root is closed. It succeeds while CAP_SETUID is in the effective set. It does not
    // use record(), so an entry for it in `failing` has no effect.
    int setuid(uid_t uid) override
    {
        calls.push_back("setuid " + std::to_string(uid));
        if (lying.count("setuid"))
            return 0; // a kernel that lets the user become root again
        if (held.effective & (std::uint64_t(1) << CapSetUid)) {
            for (auto& id : held.uid)
                id = uid;
            return 0;
        }
        errno = EPERM;
        return -1;
    }
    int closeDescriptorsAbove2(const std::vector<int>& keep) override
    {
        // Writes the kept files by name, in the order given. Negative entries are skipped, so
        // without a lock the text ends after the program.
        std::string kept;
        for (const int fd : keep)
            if (fd >= 0)
                kept += (kept.empty() ? "" : ", ") + opened[fd];
        return record("closeDescriptors but " + kept, "closeDescriptorsAbove2", [] {});
    }
    int openCardLock(unsigned base, std::string& why) override
    {
        std::ostringstream call;
        call << "openCardLock 0x" << std::hex << std::uppercase << base;
        if (record(call.str(), "openCardLock", [] {}) != 0) {
            why = "/run/kx-enc8: its folder cannot be opened";
            return -1;
        }
        opened[LockHandle] = "the card's lock";
        return LockHandle;
    }
    // Below the 10 where openFile() starts, so the lock cannot take a program's handle. The
    // program finds this number in KX_ENC8_PORTS_LOCK.
    static constexpr int LockHandle = 9;
    int resetSignals() override
    {
        return record("resetSignals", "resetSignals", [] {});
    }
    void setUmask(mode_t mask) override
    {
        std::ostringstream call;
        call << "umask 0" << std::oct << mask;
        calls.push_back(call.str());
    }
    // A real exec does not return on success; this one returns 0 and keeps the path, arguments and
    // environment for the test. They are stored only on success, which is why executed() can judge
    // by execPath alone.
    int execute(int handle, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment) override
    {
        const std::string path = opened[handle];
        calls.push_back("execute " + path);
        if (!startable.count(path)) {
            errno = ENOEXEC;
            return -1;
        }
        execPath = path;
        execArgs = argv;
        execEnv = environment;
        return 0;
    }

    bool executed() const { return !execPath.empty(); }
    // The = is part of the comparison, so KX_ENC8_PORTS does not match KX_ENC8_PORTS_LOCK=9. A
    // variable that is set but empty gives an empty string, a missing one nullopt.
    std::optional<std::string> programVariable(const std::string& name) const
    {
        for (const std::string& e : execEnv)
            if (e.compare(0, name.size() + 1, name + "=") == 0)
                return e.substr(name.size() + 1);
        return std::nullopt;
    }

    // Looks at the log, so a grant that failed counts too. Taking ports away ends in 0, as in
    // "ioperm 0x0 65536 0", and does not count.
    bool granted() const
    {
        return std::any_of(calls.begin(), calls.end(), [](const std::string& call) {
            return call.rfind("ioperm", 0) == 0 && call.back() == '1';
        });
    }

private:
    // Linux's numbers for CAP_SETGID, CAP_SETUID and CAP_SETPCAP, used as bit positions in
    // held.effective.
    static constexpr int CapSetGid = 6, CapSetUid = 7, CapSetPcap = 8;

    FileStatus status(const std::string& path) const
    {
        // Paths without a node count as root's folders with mode 0755, so tests list only what
        // differs: one entry for /opt is enough to make it writable.
        auto found = nodes.find(path);
        return found == nodes.end() ? FileStatus{0, Folder} : found->second;
    }

    // Runs a call as the kernel would: EPERM without the capability it needs (-1: none), the
    // requested fault, or the change (unless the call is lying).
    template <class Change>
    int record(const std::string& call, const std::string& name, Change change, int needs = -1)
    {
        // Logged before the outcome is known, so a call that fails appears too.
        if (!call.empty())
            calls.push_back(call);
        // A requested fault comes before the capability check, so it shows with its own errno even
        // when the capability is missing.
        if (auto f = failing.find(name); f != failing.end()) {
            errno = f->second;
            return -1;
        }
        if (needs >= 0 && !(held.effective & (std::uint64_t(1) << needs))) {
            errno = EPERM;
            return -1;
        }
        // A lying call returns 0 with `held` untouched, which only a fresh look through holdings()
        // can reveal.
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

// Session values that should reach the program stand beside values that must not, such as PATH,
// LD_PRELOAD, LD_LIBRARY_PATH and KX_ENC8_PORTS. launch() uses this list unless a test passes its
// own.
const std::vector<std::string> sudoEnv = {"SUDO_UID=1000",
                                          "SUDO_GID=1000",
                                          "SUDO_USER=ada",
                                          "DISPLAY=:0",
                                          "XAUTHORITY=/home/ada/.Xauthority",
                                          "PATH=/tmp/evil:/usr/bin",
                                          "LD_PRELOAD=/tmp/evil.so",
                                          "LD_LIBRARY_PATH=/tmp/evil",
                                          "HOME=/root",
                                          "LC_TIME=de_DE.UTF-8",
                                          "KX_ENC8_PORTS=0-FFFF",
                                          "IFS=x"};
const std::string counterDemo = "/opt/kx/bin/kx-enc8-counterdemo";

Result launch(FakeSystem& system, const std::vector<std::string>& args,
              const std::vector<std::string>& env = sudoEnv)
{
    // Keeps the double's sudo caller in step with the variable: with SUDO_UID=3000 the invoker
    // becomes 3000, so the check of one against the other passes. An id that parseId() refuses,
    // like 1000x, leaves invoker as it was.
    if (system.invokerIsSudoUid)
        for (const std::string& entry : env)
            if (entry.rfind("SUDO_UID=", 0) == 0)
                if (const auto id = kxports::parseId(entry.substr(9)))
                    system.invoker = *id;
    std::ostringstream out, err;
    const int status = kxports::run(args, env, setup, system, out, err);
    return {status, out.str(), err.str()};
}

// Holds CAP_SYS_RAWIO and CAP_SETPCAP, as `setcap cap_sys_rawio,cap_setpcap=ep` gives.
void fileCapability(FakeSystem& system)
{
    // CAP_SETGID (6) and CAP_SETUID (7) are missing here, so a change to another id, or any
    // setgroups, fails with EPERM. The parent becomes a process of the user's own, as there is no
    // sudo in between.
    system.becomeUser(1000, 1000, {1000, 24}, (1u << 17) | (1u << 8));
    system.parent = ParentProcess{1000, false};
}

// One line, and the words the user needs.
void expectOneLine(const std::string& text, const std::string& says)
{
    // Exactly one newline: text that ends without one fails as much as a second line does.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("kx-enc8-ports: "), std::string::npos) << text;
    EXPECT_NE(text.find(says), std::string::npos) << text;
}

// Compares the whole call log, so an added, missing or moved call fails. The order carries rules:
// ports held before go before the new grant; groups and ids change while the capabilities for them
// are held; the bounding set goes before CAP_SETPCAP does; and setuid 0, tried after the drops,
// must fail. 21 ports from 0x300 end at 0x314.
TEST(Launcher, GrantsTheCardsPortsOnceThenGivesUpEverythingBeforeTheProgramRuns)
{
    FakeSystem system;
    const Result result = launch(system, {});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(system.calls, (std::vector<std::string>{
                                "disableCoreDumps", "openCardLock 0x300", "iopl 0",
                                "ioperm 0x0 65536 0", "ioperm 0x300 21 1", "setgroups 1000 24 27",
                                "setresgid 1000", "dropBounding 0..40", "clearAmbient",
                                "setresuid 1000", "clearCapabilities", "setNoNewPrivs", "setuid 0",
                                "closeDescriptors but " + counterDemo + ", the card's lock",
                                "resetSignals", "umask 022", "execute " + counterDemo}));
    EXPECT_EQ(system.execArgs, (std::vector<std::string>{counterDemo}));
    EXPECT_TRUE(system.held.noNewPrivs);
    EXPECT_EQ(system.held.bounding, 0u);
    // The audit trail and the caller hear the same line.
    const std::string grant =
        "granted I/O ports 0x300-0x314 to ada (uid 1000) through sudo for " + counterDemo + ".";
    EXPECT_EQ(system.logLines, std::vector<std::string>{grant});
    EXPECT_EQ(result.err, "kx-enc8-ports: " + grant + "\n");
}

// A lower-case base, a 0x prefix and the = form are all understood, and a `--` with nothing after
// it keeps the default program. The window is the first and last port in hex: 0x280 + 20 is 0x294,
// so 21 ports read as 280-294.
TEST(Launcher, AListedBaseMovesTheGrantAndTheWindowTheLibraryIsTold)
{
    struct Case
    {
        std::vector<std::string> args;
        const char* grant;
        const char* window;
    };
    const Case cases[] = {
        {{"--base", "280"}, "ioperm 0x280 21 1", "280-294"},
        {{"--base=0x2a0", "--"}, "ioperm 0x2A0 21 1", "2A0-2B4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        FakeSystem system;
        const Result result = launch(system, c.args);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(std::count_if(system.calls.begin(), system.calls.end(),
                                [](const std::string& call) {
                                    return call.rfind("ioperm", 0) == 0 && call.back() == '1';
                                }),
                  1);
        EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), c.grant), 1);
        EXPECT_EQ(system.programVariable("KX_ENC8_PORTS"), c.window);
    }
}

// Runs the ways an identity can arrive and checks the ids left at the end. With SUDO_GID=24 the
// gid is 24 while the groups remain the account's; PKEXEC_UID comes without a group, so the
// account's 1000 is used; uid 3000 has no account and keeps only the group it came with.
TEST(Launcher, TheInvokingUserComesFromSudoPkexecOrTheRealIds)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> env;
        bool capability;
        const char* groupsCall; // nullptr: the caller's groups are kept, not set
        uid_t uid;
        gid_t gid;
    };
    const Case cases[] = {
        {"sudo", {"SUDO_UID=1000", "SUDO_GID=24"}, false, "setgroups 1000 24 27", 1000, 24},
        {"pkexec: the account's group",
         {"PKEXEC_UID=1000"},
         false,
         "setgroups 1000 24 27",
         1000,
         1000},
        {"an id without an account keeps only its group",
         {"SUDO_UID=3000", "SUDO_GID=3000"},
         false,
         "setgroups 3000",
         3000,
         3000},
        // A user with the file capability could write any variable: only the real ids count.
        {"file capability ignores the variables",
         {"SUDO_UID=0", "SUDO_GID=0", "PKEXEC_UID=0"},
         true,
         nullptr,
         1000,
         1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        // The pkexec row needs a parent that belongs to the invoking user; with the double's
        // default parent of uid 0 the launcher refuses.
        system.parent = ParentProcess{1000, false};
        if (c.capability)
            fileCapability(system);
        const Result result = launch(system, {}, c.env);
        ASSERT_EQ(result.status, 0) << result.err;
        const bool groupsSet =
            std::count_if(system.calls.begin(), system.calls.end(), [](const std::string& call) {
                return call.rfind("setgroups", 0) == 0;
            }) > 0;
        if (c.groupsCall)
            EXPECT_NE(std::find(system.calls.begin(), system.calls.end(), c.groupsCall),
                      system.calls.end());
        else
            EXPECT_FALSE(groupsSet);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(system.held.uid[i], c.uid);
            EXPECT_EQ(system.held.gid[i], c.gid);
        }
        EXPECT_TRUE(system.executed());
    }
}

// Under pkexec the launcher moves to the account's home, and to / when that fails. Under sudo no
// chdir may appear at all, or relative paths given by the caller would change their meaning.
TEST(Launcher, UnderPkexecTheProgramStartsInTheUsersHome)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> env;
        std::string home;
        std::vector<std::string> chdirs;
    };
    const Case cases[] = {
        {"pkexec", {"PKEXEC_UID=1000"}, "/home/ada", {"chdir /home/ada"}},
        {"pkexec, home gone", {"PKEXEC_UID=1000"}, "/home/gone", {"chdir /home/gone", "chdir /"}},
        {"sudo keeps the caller's folder", sudoEnv, "/home/ada", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        system.parent = ParentProcess{1000, false};
        system.accounts[1000].home = c.home;
        ASSERT_EQ(launch(system, {}, c.env).status, 0);
        std::vector<std::string> chdirs;
        for (const std::string& call : system.calls)
            if (call.rfind("chdir", 0) == 0)
                chdirs.push_back(call);
        EXPECT_EQ(chdirs, c.chdirs);
        EXPECT_EQ(system.calls.back().rfind("execute", 0), 0u)
            << "after the drop, before the program";
    }
}

// Every rule the launcher refuses by: one line on standard error and in the audit trail, no
// port granted, nothing started. Each row runs alone, as in
//   test_launcher --gtest_filter='Launcher/Refuses.BeforeGrantingAnything/base_signed'
struct Refusal
{
    // Labels the row in failures and, through rowName(), names its test, so two rows must not
    // reduce to the same letters and digits.
    const char* name;
    std::vector<std::string> args, env;
    std::function<void(FakeSystem&)> arrange;
    // 2 for a command line that is not accepted, 127 for a program that cannot be found or opened,
    // 1 for the other refusals. `--base CF0` gives 2, as the card has no such base; `--base 0`
    // gives 1, as the base exists but its ports are the PC's.
    int status;
    std::string says;
};

// Found by gtest when it describes the parameter; without it a failure would print the struct's
// raw bytes.
void PrintTo(const Refusal& row, std::ostream* out)
{
    *out << row.name;
}

std::vector<Refusal> refusals()
{
    const std::vector<std::string> none;
    const auto nothing = [](FakeSystem&) {};
    // Returns a function that runs only later, inside the test, so the text is captured by copy.
    const auto config = [](std::string text) {
        return [text](FakeSystem& s) { s.contents["/etc/kx-enc8/ports.conf"] = text; };
    };
    // Replaces or adds one owner and mode. Because of the default in status(), it also works on a
    // folder that has no node yet, such as /opt or /etc/kx-enc8.
    const auto node = [](std::string path, uid_t owner, mode_t mode) {
        return [=](FakeSystem& s) { s.nodes[path] = {owner, mode}; };
    };
    return {
        // Who asks.
        {"root with no invoking user",
         none,
         {"DISPLAY=:0"},
         nothing,
         1,
         "refusing to run the program as root"},
        {"sudo by root", none, {"SUDO_UID=0", "SUDO_GID=0"}, nothing, 1, "started by root itself"},
        {"group root", none, {"SUDO_UID=1000", "SUDO_GID=0"}, nothing, 1, "group root"},
        {"uid not a number",
         none,
         {"SUDO_UID=1000x", "SUDO_GID=1000"},
         nothing,
         1,
         "SUDO_UID=\"1000x\" is not a user id"},
        {"uid -1", none, {"PKEXEC_UID=4294967295"}, nothing, 1, "is not a user id"},
        {"gid not a number",
         none,
         {"SUDO_UID=1000", "SUDO_GID="},
         nothing,
         1,
         "SUDO_GID=\"\" is not a group id"},
        {"no account and no group", none, {"SUDO_UID=3000"}, nothing, 1, "has no account"},
        {"both ids set",
         none,
         {"PKEXEC_UID=1000", "SUDO_UID=2000", "SUDO_GID=2000"},
         nothing,
         1,
         "both SUDO_UID and PKEXEC_UID are set"},
        {"pkexec, parent of another user",
         none,
         {"PKEXEC_UID=1000"},
         nothing,
         1,
         "the process that started the launcher belongs to uid 0"},
        // sudo -E or a rule with SETENV: SUDO_UID as the caller wrote it.
        {"SUDO_UID of another user than the one who started sudo", none, sudoEnv,
         [](FakeSystem& s) {
             // Both lines are needed: with invokerIsSudoUid still true, launch() would put 1000
             // back from SUDO_UID and there would be nothing to refuse.
             s.invoker = 2000;
             s.invokerIsSudoUid = false;
         },
         1, "SUDO_UID=1000 but sudo was started by uid 2000: the variable was set by hand"},
        {"sudo's caller cannot be read", none, sudoEnv,
         [](FakeSystem& s) {
             s.invoker.reset();
             s.invokerIsSudoUid = false;
         },
         1, "but sudo was started by a process that cannot be read"},
        {"pkexec, parent unreadable",
         none,
         {"PKEXEC_UID=1000"},
         [](FakeSystem& s) { s.parent.reset(); },
         1,
         "cannot be read"},
        // Which ports.
        {"base not a card base",
         {"--base", "CF0"},
         sudoEnv,
         nothing,
         2,
         "\"CF0\" is no base address the card can"},
        {"base between card bases",
         {"--base", "301"},
         sudoEnv,
         nothing,
         2,
         "multiple of 20 from 0 to 3E0"},
        {"base past the card's range",
         {"--base", "FFEB"},
         sudoEnv,
         nothing,
         2,
         "\"FFEB\" is no base address"},
        {"base of five digits",
         {"--base", "10300"},
         sudoEnv,
         nothing,
         2,
         "\"10300\" is no base address"},
        {"base not hexadecimal", {"--base=30G"}, sudoEnv, nothing, 2, "\"30G\" is no base address"},
        {"base signed", {"--base", "-300"}, sudoEnv, nothing, 2, "\"-300\" is no base address"},
        {"base with a line break",
         {"--base", "300\nforged"},
         sudoEnv,
         nothing,
         2,
         "\"300\\x0Aforged\""},
        {"base missing", {"--base"}, sudoEnv, nothing, 2, "--base needs"},
        {"unknown option", {"--all-ports"}, sudoEnv, nothing, 2, "unknown option --all-ports"},
        {"the PC's own devices",
         {"--base", "0"},
         sudoEnv,
         nothing,
         1,
         "I/O ports 0x0-0x14 touch the PC's own devices"},
        {"the PC's own devices, even listed",
         {"--base", "E0"},
         sudoEnv,
         nothing,
         1,
         "0xE0-0xF4 touch the PC's own"},
        {"a listed first base in the PC's own devices", none, sudoEnv,
         config("base 60\nbase 300\n"), 1, "0x60-0x74 touch"},
        {"base not listed",
         {"--base", "240"},
         sudoEnv,
         nothing,
         1,
         "base 240 is not listed in /etc/kx-enc8/ports.conf (listed: 300, 280, 2A0, E0)"},
        // The configuration.
        {"configuration missing", none, sudoEnv,
         [](FakeSystem& s) { s.nodes.erase("/etc/kx-enc8/ports.conf"); }, 1,
         "the configuration /etc/kx-enc8/ports.conf cannot be read (No such file or directory)"},
        {"configuration of another user", none, sudoEnv,
         node("/etc/kx-enc8/ports.conf", 2000, File), 1,
         "/etc/kx-enc8/ports.conf belongs to uid 2000, not to root or uid 1000"},
        {"configuration of the user under a file capability", none, none,
         [](FakeSystem& s) {
             // Under sudo the same file of uid 1000 is accepted; with a file capability only
             // root's is, and the message names root alone.
             fileCapability(s);
             s.nodes["/etc/kx-enc8/ports.conf"] = {1000, File};
         },
         1, "/etc/kx-enc8/ports.conf belongs to uid 1000, not to root;"},
        {"configuration writable by its group", none, sudoEnv,
         node("/etc/kx-enc8/ports.conf", 0, S_IFREG | 0664), 1,
         "is not safe: /etc/kx-enc8/ports.conf is writable by group or others"},
        {"configuration's folder writable by others", none, sudoEnv,
         node("/etc/kx-enc8", 0, S_IFDIR | 0777), 1,
         "is not safe: /etc/kx-enc8 is writable by group or others"},
        {"configuration line unknown", none, sudoEnv, config("bse 300\n"), 1,
         "line 1: unknown setting \"bse\""},
        {"configuration base not a card base", none, sudoEnv, config("base 300\nbase 301\n"), 1,
         "line 2: \"301\" is no base address the card can be set to"},
        {"configuration program relative", none, sudoEnv, config("base 300\nprogram tool\n"), 1,
         "\"tool\" is not an absolute path"},
        {"configuration without a base", none, sudoEnv, config("# nothing yet\n"), 1,
         "lists no base address"},
        {"configuration program with a control character", none, sudoEnv,
         config("base 300\nprogram /opt/a\x1b[2Jb\n"), 1,
         "line 2: \"/opt/a\\x1B[2Jb\" holds a control character"},
        {"configuration too long", none, sudoEnv, config("base 300\n" + std::string(70000, '#')), 1,
         "is longer than 65536 bytes"},
        {"--list with a program",
         {"--list", "kx-enc8"},
         sudoEnv,
         nothing,
         2,
         "--list starts no program"},
        // Which program.
        {"a shell",
         {"--", "/bin/sh"},
         sudoEnv,
         nothing,
         1,
         "/bin/sh is not one of the card's programs"},
        {"a bare name is not looked up",
         {"--", "sh"},
         sudoEnv,
         nothing,
         1,
         "sh is not one of the card's programs"},
        {"a script",
         {"/opt/tools/script"},
         sudoEnv,
         nothing,
         1,
         "/opt/tools/script is no ELF program"},
        // Resolved as root, a missing path must read like any other: no probing of closed folders.
        {"a path that does not exist",
         {"/root/secret/tool"},
         sudoEnv,
         nothing,
         1,
         "/root/secret/tool is not one of the card's programs"},
        // Root could resolve the first and not the second: the answer would tell which of root's
        // folders exist. Resolved as the caller, both stop at /root.
        {"an allowed program reached through an existing closed folder",
         {"/root/.cache/../../opt/kx/bin/kx-enc8"},
         sudoEnv,
         nothing,
         1,
         "/root/.cache/../../opt/kx/bin/kx-enc8 is not one of the card's programs"},
        {"an allowed program reached through a missing closed folder",
         {"/root/nothing/../../opt/kx/bin/kx-enc8"},
         sudoEnv,
         nothing,
         1,
         "/root/nothing/../../opt/kx/bin/kx-enc8 is not one of the card's programs"},
        {"the program is missing",
         {"kx-enc8"},
         sudoEnv,
         [](FakeSystem& s) { s.nodes.erase("/opt/kx/bin/kx-enc8"); },
         127,
         "cannot find /opt/kx/bin/kx-enc8 (No such file or directory)"},
        {"the program of another user",
         {"/opt/tools/logger"},
         sudoEnv,
         node("/opt/tools/logger", 2000, Program),
         1,
         "/opt/tools/logger belongs to uid 2000, not to root or uid 1000"},
        {"the program writable by others",
         {"/opt/tools/logger"},
         sudoEnv,
         node("/opt/tools/logger", 0, S_IFREG | 0777),
         1,
         "/opt/tools/logger is writable by group or others"},
        {"a folder above the program writable by its group",
         {"/opt/tools/logger"},
         sudoEnv,
         node("/opt", 0, S_IFDIR | 0775),
         1,
         "the program is not safe to start: /opt is writable by group or others"},
        {"a sticky folder of another user",
         {"/opt/tools/logger"},
         sudoEnv,
         node("/opt", 2000, S_IFDIR | 01777),
         1,
         "/opt belongs to uid 2000"},
        // The documented rule: a world-writable folder counts only when it is sticky and root's.
        // The user's own sticky folder lets every other user put entries in it.
        {"a sticky world-writable folder of the invoking user",
         {"/opt/tools/logger"},
         sudoEnv,
         node("/opt", 1000, S_IFDIR | 01777),
         1,
         "the program is not safe to start: /opt is writable by group or others"},
        {"the program is a folder",
         {"/opt/tools/logger"},
         sudoEnv,
         [](FakeSystem& s) {
             // The node itself must stay, so that openFile() finds it. Its contents still begin
             // with the ELF head, so the file type is what the refusal has to rest on.
             s.nodes["/opt/tools/logger"] = {0, Folder};
             s.nodes["/opt/tools/logger/inside"] = {0, Program};
         },
         1,
         "the program is not safe to start: /opt/tools/logger is not a regular file"},
        {"a listed program that cannot be opened",
         {"/opt/tools"},
         sudoEnv,
         config("base 300\nprogram /opt/tools\n"),
         127,
         "cannot open /opt/tools (No such file or directory)"},
        {"the build tree's launcher cannot find itself", none, sudoEnv,
         [](FakeSystem& s) { s.self.clear(); }, 1,
         "cannot find where the launcher itself is installed"},
        // The library.
        {"no hardware library", none, sudoEnv,
         [](FakeSystem& s) { s.nodes.erase(installedHardware + "/libtavix32.so.1"); }, 1,
         "libtavix32.so.1 is not in " + installedHardware},
        {"the library's folder writable by others", none, sudoEnv,
         node(installedHardware, 0, S_IFDIR | 0777), 1,
         "the hardware port library is not safe to load: " + installedHardware + " is writable"},
    };
}

// The row's words as a test name: letters and digits, one underscore for each run of the rest.
std::string rowName(const testing::TestParamInfo<Refusal>& info)
{
    std::string name;
    // Leading characters that are no letter or digit vanish: "--list with a program" gives
    // list_with_a_program and "uid -1" gives uid_1. gtest accepts only letters, digits and
    // underscores in these names.
    for (const char* p = info.param.name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p)))
            name += *p;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    return name;
}

class Refuses : public testing::TestWithParam<Refusal>
{
};

TEST_P(Refuses, BeforeGrantingAnything)
{
    const Refusal& c = GetParam();
    FakeSystem system;
    c.arrange(system);
    const Result result = launch(system, c.args, c.env);
    EXPECT_EQ(result.status, c.status);
    expectOneLine(result.err, c.says);
    EXPECT_FALSE(system.granted());
    EXPECT_FALSE(system.executed());
    ASSERT_EQ(system.logLines.size(), 1u);
    // The log line has the form "refused WHO: REASON". The text after its first ": " must equal
    // what the caller saw behind "kx-enc8-ports: ", so both get the same reason and only the log
    // names the caller.
    EXPECT_EQ("kx-enc8-ports: " + system.logLines[0].substr(system.logLines[0].find(": ") + 2) +
                  "\n",
              result.err);
    EXPECT_EQ(system.logLines[0].rfind("refused ", 0), 0u) << system.logLines[0];
}

INSTANTIATE_TEST_SUITE_P(Launcher, Refuses, testing::ValuesIn(refusals()), rowName);

// 240 is a base the card can be set to but is not in the list, so the caller is known by the time
// of the refusal and the line can name the account, the uid and the way in.
TEST(Launcher, TheAuditTrailNamesWhoWasRefused)
{
    FakeSystem system;
    launch(system, {"--base", "240"});
    ASSERT_EQ(system.logLines.size(), 1u);
    EXPECT_EQ(
        system.logLines[0].rfind("refused ada (uid 1000) through sudo: base 240 is not listed", 0),
        0u)
        << system.logLines[0];
}

// execPath holds the canonical path, so a program reached by its bare name, through a link or
// through `..` must end at the same file. A bare name is looked up beside the launcher, not in
// PATH: kx-enc8 becomes /opt/kx/bin/kx-enc8.
TEST(Launcher, RunsTheCardsProgramsAndTheListedOnes)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> args;
        std::function<void(FakeSystem&)> arrange;
        std::string runs;
    };
    const auto nothing = [](FakeSystem&) {};
    const Case cases[] = {
        {"kx-enc8 by its name, beside the launcher",
         {"kx-enc8", "read"},
         nothing,
         "/opt/kx/bin/kx-enc8"},
        {"kx-enc8 by a path through a link",
         {"/opt/kx/current/kx-enc8"},
         nothing,
         "/opt/kx/bin/kx-enc8"},
        {"kx-enc8 by a path back out of folders the user may search",
         {"/opt/tools/../kx/bin/../bin/kx-enc8"},
         nothing,
         "/opt/kx/bin/kx-enc8"},
        {"a listed program", {"--", "/opt/tools/logger", "-v"}, nothing, "/opt/tools/logger"},
        // Nobody but an entry's owner can replace it in a sticky folder of root's (a clone in
        // /tmp).
        {"a program of the user's under a sticky folder",
         {"/opt/tools/logger"},
         [](FakeSystem& s) {
             // The sticky bit together with root as owner makes 01777 acceptable; the refusal rows
             // use the same mode with owner 2000 and owner 1000 and are turned down.
             s.nodes["/opt"] = {0, S_IFDIR | 01777};
             s.nodes["/opt/tools"] = {1000, Folder};
             s.nodes["/opt/tools/logger"] = {1000, Program};
         },
         "/opt/tools/logger"},
        // Under sudo a build tree's own configuration, owned by whoever built it, still counts.
        {"the user's own configuration under sudo",
         {},
         [](FakeSystem& s) {
             s.nodes["/etc/kx-enc8"] = {1000, Folder};
             s.nodes["/etc/kx-enc8/ports.conf"] = {1000, File};
         },
         counterDemo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        c.arrange(system);
        const Result result = launch(system, c.args);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(system.execPath, c.runs);
    }
}

// Calls run() directly because launch() passes the fixed `setup`. ../lib/hardware from
// /src/build/bin gives /src/build/lib/hardware. The build's files belong to uid 1000, which counts
// here because SUDO_UID names that user.
TEST(Launcher, BuildTreeLauncherUsesTheBuildTreesLibrary)
{
    FakeSystem system;
    system.self = "/src/build/bin/kx-enc8-ports";
    system.nodes["/src/build/bin/kx-enc8-counterdemo"] = {1000, Program};
    system.nodes["/src/build/lib/hardware/libtavix32.so.1"] = {1000, File};
    system.contents["/src/build/bin/kx-enc8-counterdemo"] = elf;
    system.startable = {"/src/build/bin/kx-enc8-counterdemo"};
    std::ostringstream out, err;
    ASSERT_EQ(
        kxports::run({}, sudoEnv, {"/etc/kx-enc8/ports.conf", "../lib/hardware"}, system, out, err),
        0)
        << err.str();
    EXPECT_EQ(system.programVariable("LD_LIBRARY_PATH"), "/src/build/lib/hardware");
}

TEST(Launcher, RefusedPortsStopEverythingAndSayWhatToDo)
{
    struct Case
    {
        const char* name;
        std::string failing;
        int error;
        bool privileged;
        const char* says;
    };
    const Case cases[] = {
        {"kernel without port access", "ioperm", ENOSYS, true,
         "this kernel gives programs no access to I/O ports"},
        {"refused by the kernel", "ioperm", EPERM, true,
         "no permission to use I/O ports 0x300-0x314"},
        {"the card's lock cannot be opened", "openCardLock", EACCES, true,
         "could not open the card's lock for base 300: /run/kx-enc8: its folder cannot be opened "
         "(Permission denied)"},
        {"odd error", "ioperm", EIO, true, "cannot use I/O ports 0x300-0x314"},
        // Unprivileged, the kernel is not even asked: the remedy is sudo or pkexec.
        {"unprivileged", "", 0, false, "start it through sudo or pkexec"},
        {"core dumps cannot be turned off", "disableCoreDumps", EPERM, true,
         "could not turn core dumps off"},
        {"the ports held before cannot go", "iopl", EPERM, true,
         "could not give up the I/O ports held before"},
        {"nor the single ports held before", "ioperm off", EINVAL, true,
         "could not give up the I/O ports held before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        // An error of 0 requests no fault; the unprivileged row fails through its missing
        // capability instead.
        if (c.error)
            system.failing[c.failing] = c.error;
        if (!c.privileged)
            system.becomeUser(1000, 1000, {1000}, 0);
        const Result result = launch(system, {});
        EXPECT_EQ(result.status, 1);
        expectOneLine(result.err, c.says);
        EXPECT_FALSE(system.executed());
        // Still the uid the row began with: the launcher stops before its first drop.
        EXPECT_EQ(system.held.uid[0], c.privileged ? 0u : 1000u);
    }
}

// A user who runs a build tree's launcher without sudo: its configuration is theirs, which only
// sudo and pkexec accept; the answer is how to start it, before any word on what it trusts.
TEST(Launcher, AnUnprivilegedUserIsToldHowToStartItBeforeAnythingIsChecked)
{
    FakeSystem system;
    system.becomeUser(1000, 1000, {1000}, 0);
    system.parent = ParentProcess{1000, false};
    system.nodes["/home/ada"] = {1000, S_IFDIR | 0700};
    // This path has no node, so reading it would fail with a message of its own. The expected hint
    // shows that the launcher does not get that far.
    const kxports::Setup buildTree{"/home/ada/kx/build/etc/kx-enc8/ports.conf", "../lib/hardware"};
    std::ostringstream out, err;
    EXPECT_EQ(kxports::run({"--base", "280"}, {"HOME=/home/ada"}, buildTree, system, out, err), 1);
    expectOneLine(
        err.str(),
        "start it through sudo or pkexec, e.g. sudo kx-enc8-ports --base 280 (kx-enc8-ports "
        "--list shows the listed cards).");
    EXPECT_EQ(err.str().find("belongs to"), std::string::npos) << err.str();
    EXPECT_EQ(system.calls, std::vector<std::string>{"disableCoreDumps"});
}

// On the file-capability route the launcher is not root and cannot open the lock for the
// program: the caller, a member of the lock group, opens it themselves.
TEST(Launcher, UnderAFileCapabilityTheProgramOpensTheLockItself)
{
    FakeSystem system;
    fileCapability(system);
    ASSERT_EQ(launch(system, {}, {}).status, 0);
    // The double would allow this call, since it asks for no capability, so the count of 0 shows
    // that the launcher does not even try.
    EXPECT_EQ(std::count(system.calls.begin(), system.calls.end(), "openCardLock 0x300"), 0);
    EXPECT_EQ(system.programVariable("KX_ENC8_PORTS_LOCK"), std::nullopt);
    EXPECT_NE(
        std::find(system.calls.begin(), system.calls.end(), "closeDescriptors but " + counterDemo),
        system.calls.end());
}

TEST(Launcher, WithoutPortAccessInTheKernelNothingIsHeldBefore)
{
    // iopl answers ENOSYS on a kernel without port access for programs: no rights to give up.
    FakeSystem system;
    // The same call failing with EPERM stops the launch in
    // RefusedPortsStopEverythingAndSayWhatToDo; with ENOSYS it must go on.
    system.failing["iopl"] = ENOSYS;
    EXPECT_EQ(launch(system, {}).status, 0);
    EXPECT_TRUE(system.executed());
}

// Breaks the steps in two ways. A failure shows in the return value; a lie returns 0 and shows
// only when the launcher reads the status again and finds, say, the groups still {0} or the
// bounding set still full.
TEST(Launcher, AnyDropOrCleanUpThatFailsOrChangesNothingStopsTheProgram)
{
    // These are the names record() compares, so closeDescriptorsAbove2 stands here although the
    // log says "closeDescriptors but ...".
    const char* const steps[] = {
        "setgroups",         "setresgid",     "dropBounding",           "clearAmbient", "setresuid",
        "clearCapabilities", "setNoNewPrivs", "closeDescriptorsAbove2", "resetSignals"};
    for (const char* step : steps) {
        // The clean-up calls leave nothing the launcher could look at afterwards: only failing
        // counts.
        const bool cleanUp =
            std::string(step) == "closeDescriptorsAbove2" || std::string(step) == "resetSignals";
        for (bool lie : {false, true}) {
            if (lie && cleanUp)
                continue;
            SCOPED_TRACE(std::string(step) +
                         (lie ? " claims success and changes nothing" : " fails"));
            FakeSystem system;
            if (lie)
                system.lying.insert(step);
            else
                system.failing[step] = EPERM;
            const Result result = launch(system, {});
            // A failed drop returns 1. The clean-up calls come after the drop and return 127, as a
            // program that cannot be started does.
            EXPECT_EQ(result.status, cleanUp ? 127 : 1);
            EXPECT_NE(result.err.find("the program was not started"), std::string::npos)
                << result.err;
            EXPECT_EQ(result.err.back(), '\n');
            EXPECT_FALSE(system.executed());
            // executed() is false also when execute() was tried and failed, so the log is searched
            // as well: it must not have been called.
            EXPECT_EQ(std::count_if(
                          system.calls.begin(), system.calls.end(),
                          [](const std::string& call) { return call.rfind("execute", 0) == 0; }),
                      0);
        }
    }
}

// What could not be given up, or what the kernel still shows, is named, not only that the
// program did not start.
TEST(Launcher, AFailedDropSaysWhatIsStillHeld)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeSystem&)> arrange;
        std::string says;
    };
    const auto failing = [](const char* step) {
        return [step](FakeSystem& s) { s.failing[step] = EPERM; };
    };
    // The last two rows let the drops succeed and break only the check after them. With
    // readableHoldings at 1 the second read fails, and unknown rights are treated as rights still
    // held; with setuid lying, the attempt to become root again succeeds.
    const Case cases[] = {
        {"setgroups", failing("setgroups"), "could not give up root's supplementary groups"},
        {"setresgid", failing("setresgid"), "could not give up the group id"},
        {"clearAmbient", failing("clearAmbient"), "could not give up the ambient capabilities"},
        {"setresuid", failing("setresuid"), "could not give up the user id"},
        {"clearCapabilities", failing("clearCapabilities"), "could not give up the capabilities"},
        {"setNoNewPrivs", failing("setNoNewPrivs"),
         "could not give up the right to gain privileges (no_new_privs)"},
        {"status unreadable after the drop", [](FakeSystem& s) { s.readableHoldings = 1; },
         "unknown rights (the process status cannot be read) are still held"},
        {"root still reachable", [](FakeSystem& s) { s.lying.insert("setuid"); },
         "the right to become root is still held"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        c.arrange(system);
        const Result result = launch(system, {});
        EXPECT_EQ(result.status, 1);
        expectOneLine(result.err, c.says);
        EXPECT_NE(result.err.find("the program was not started"), std::string::npos);
        EXPECT_FALSE(system.executed());
    }
}

TEST(Launcher, WithoutCapSetpcapTheBoundingSetCannotGoSoNothingRuns)
{
    // The file capability alone (cap_sys_rawio) cannot empty the bounding set.
    FakeSystem system;
    // Bit 8 is missing, so the first dropBounding fails with EPERM. The ids already match and the
    // groups are kept, so the steps before it need no capability. The message must give the setcap
    // text that works.
    system.becomeUser(1000, 1000, {1000}, 1u << 17);
    const Result result = launch(system, {}, {});
    EXPECT_EQ(result.status, 1);
    expectOneLine(result.err, "cap_sys_rawio,cap_setpcap=ep");
    EXPECT_FALSE(system.executed());
}

TEST(Launcher, TheProgramGetsTheSessionAndNothingElseOfTheCaller)
{
    FakeSystem system;
    // WAYLAND_DISPLAY is absent from the launcher's environment and is taken from the parent's;
    // DISPLAY is in both and keeps the launcher's :0; LD_PRELOAD must not be taken from either.
    system.parentEnv = {"WAYLAND_DISPLAY=wayland-1", "DISPLAY=:9", "LD_PRELOAD=/tmp/parent.so"};
    const Result result = launch(system, {"--", counterDemo, "-x"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(system.execArgs, (std::vector<std::string>{counterDemo, "-x"}));
    // The full set, so a variable that slips through fails the test as much as a missing one.
    // XDG_RUNTIME_DIR is in neither environment: the launcher supplies it for uid 1000, and it
    // passes because that folder is in privateDirs.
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
        {"KX_ENC8_PORTS_CONFIG", "/etc/kx-enc8/ports.conf"},
        {"KX_ENC8_PORTS_LOCK",
         "9"}, // root's descriptor of the card's lock, which the user cannot open
    };
    std::map<std::string, std::string> got;
    for (const std::string& e : system.execEnv)
        got[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
    EXPECT_EQ(got, expected);
}

// The kept variables pass only in a form that names no file or socket of the caller's choosing.
TEST(Launcher, KeptVariablesNamingAFileOrSocketOfTheCallersDoNotPass)
{
    struct Case
    {
        const char* entry;
        bool passes;
    };
    // Where the form matters, a variable appears with a value that passes and one that does not:
    // TZ=:Europe/Berlin is a zone name, TZ=:/tmp/tz a file; the bus address passes for the socket
    // in /run/user/1000 and not for /tmp or tcp.
    const Case cases[] = {
        {"TZ=Europe/Berlin", true},
        {"TZ=:Europe/Berlin", true},
        {"TZ=CET-1CEST,M3.5.0,M10.5.0/3", true},
        {"TZ=:/tmp/tz", false},
        {"TZ=/home/ada/tz", false},
        {"TZ=../../../tmp/tz", false},
        {"LANG=de_DE.UTF-8", true},
        {"LANG=/tmp/locale", false},
        {"LC_ALL=/tmp/x", false},
        {"LC_NUMERIC=C.UTF-8", true},
        {"LANGUAGE=de:en", true},
        {"LANGUAGE=/tmp/po", false},
        {"TERM=xterm-256color", true},
        {"TERM=../../tmp/terminfo", false},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/1000/bus", true},
        {"DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/evil", false},
        {"DBUS_SESSION_BUS_ADDRESS=tcp:host=127.0.0.1,port=1", false},
        {"QT_QPA_PLATFORM=wayland", true},
        {"XDG_CURRENT_DESKTOP=GNOME", true},
        {"XDG_SESSION_TYPE=x11", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        FakeSystem system;
        std::vector<std::string> env = sudoEnv;
        env.push_back(c.entry);
        // A value that does not fit costs only the variable: the launch must still succeed.
        ASSERT_EQ(launch(system, {}, env).status, 0);
        const std::string entry = c.entry;
        // Only the first = splits: the bus address unix:path=/run/user/1000/bus has another one
        // inside its value.
        const auto value = system.programVariable(entry.substr(0, entry.find('=')));
        if (c.passes)
            EXPECT_EQ(value, entry.substr(entry.find('=') + 1));
        else
            EXPECT_EQ(value, std::nullopt);
    }
}

TEST(Launcher, OnlySudoOrTheUsersOwnProcessSpeaksForTheSession)
{
    struct Case
    {
        const char* name;
        ParentProcess parent;
        bool capability;
        bool read;
    };
    // Both fields count: uid 0 passes only with the sudo mark, the mark does not help uid 2000,
    // and the user's own process passes without it.
    const Case cases[] = {
        {"sudo itself", {0, true}, false, true},
        {"a process of the user", {1000, false}, false, true},
        {"a root shell that set SUDO_UID", {0, false}, false, false},
        {"a stranger's sudo-named process", {2000, true}, false, false},
        {"file capability: the user's own", {1000, false}, true, true},
        {"file capability: another user's", {2000, false}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        if (c.capability)
            fileCapability(system);
        // Set after fileCapability(), which puts in a parent of its own.
        system.parent = c.parent;
        system.parentEnv = {"XAUTHORITY=/root/.Xauthority"};
        // Not sudoEnv: that list has an XAUTHORITY of its own, which would reach the program
        // whether or not the parent was read.
        ASSERT_EQ(launch(system, {},
                         c.capability ? std::vector<std::string>{}
                                      : std::vector<std::string>{"SUDO_UID=1000", "SUDO_GID=1000"})
                      .status,
                  0);
        EXPECT_EQ(system.programVariable("XAUTHORITY"),
                  c.read ? std::optional<std::string>("/root/.Xauthority") : std::nullopt);
        // Checked apart from the value, since an environment that may not be used must not be read
        // either.
        EXPECT_EQ(system.parentEnvironmentRead, c.read) << "read at all";
    }
}

TEST(Launcher, ARuntimeFolderThatIsNotTheUsersOwnIsNotPassedOn)
{
    FakeSystem system;
    std::vector<std::string> env = sudoEnv;
    env.push_back("XDG_RUNTIME_DIR=/run/user/0");
    // With no private folder left, neither the value passed in nor /run/user/1000, which the
    // launcher would supply by itself, may come through.
    system.privateDirs.clear();
    ASSERT_EQ(launch(system, {}, env).status, 0);
    EXPECT_EQ(system.programVariable("XDG_RUNTIME_DIR"), std::nullopt);
}

TEST(Launcher, AProgramThatCannotStartIsReportedAfterTheDrop)
{
    FakeSystem system;
    // The program still opens and passes its checks; only the last call fails, with ENOEXEC, whose
    // text is "Exec format error".
    system.startable.clear();
    const Result result = launch(system, {});
    EXPECT_EQ(result.status, 127);
    EXPECT_NE(result.err.find("cannot start " + counterDemo + " (Exec format error)"),
              std::string::npos)
        << result.err;
    // The uid is already 1000: a failed start comes after the drop and does not undo it.
    EXPECT_EQ(system.held.uid[0], 1000u);
    EXPECT_EQ(system.logLines.back().rfind("refused ada (uid 1000) through sudo: cannot start", 0),
              0u);
}

TEST(Launcher, HelpNeedsNoPrivilege)
{
    FakeSystem system;
    const Result result = launch(system, {"--help"});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find("usage: kx-enc8-ports [--base HEX]"), std::string::npos);
    // Not even disableCoreDumps, which `--list` does call.
    EXPECT_EQ(system.calls, std::vector<std::string>{});
}

// --list reads the file as whoever asks (root without sudo's variables too) and touches nothing
// privileged: each base with what it overlaps and whether its line allows that, then the
// programs.
TEST(Launcher, ListShowsTheBasesTheirOverlapsAndThePrograms)
{
    FakeSystem system;
    // The bases show four kinds of line: free, overlapping without its keyword, overlapping with
    // it, and not grantable at all. In hex, 1E0 + 14 is 1F4, past 1F0 where the disk controller
    // starts, and 360 + 14 is 374, past 370.
    system.contents["/etc/kx-enc8/ports.conf"] =
        "base 300\nbase 1E0\nbase 360 overlaps-floppy-controller\nbase 60\n"
        "program /opt/tools/logger\n";
    const Result result = launch(system, {"--list"}, {});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "/etc/kx-enc8/ports.conf lists:\n"
              "  base 300 (the default): I/O ports 0x300-0x314\n"
              "  base 1E0: I/O ports 0x1E0-0x1F4, which overlap the primary disk controller "
              "(1F0-1F7); not granted until its line also says overlaps-disk-controller\n"
              "  base 360 overlaps-floppy-controller: I/O ports 0x360-0x374, which overlap the "
              "secondary floppy controller (370-375)\n"
              "  base 60: I/O ports 0x60-0x74, never granted: they touch the PC's own devices at "
              "0x000-0x0FF\n"
              "  program /opt/kx/bin/kx-enc8-counterdemo (the card's own, the default)\n"
              "  program /opt/kx/bin/kx-enc8 (the card's own)\n"
              "  program /opt/tools/logger\n");
    EXPECT_EQ(system.calls, std::vector<std::string>{"disableCoreDumps"});
    // Listing grants nothing and refuses nobody, so it leaves no audit line.
    EXPECT_TRUE(system.logLines.empty());

    SCOPED_TRACE("a file the launcher would refuse is listed, and the reason said");
    FakeSystem user;
    user.becomeUser(1000, 1000, {1000}, 0);
    // The listing still returns 0 here and carries the reason in its normal output, not as an
    // error.
    user.nodes["/etc/kx-enc8/ports.conf"] = {1000, File};
    const Result own = launch(user, {"--list"}, {});
    EXPECT_EQ(own.status, 0) << own.err;
    EXPECT_NE(own.out.find("Started with a file capability, the launcher refuses this file: "
                           "/etc/kx-enc8/ports.conf belongs to uid 1000, not to root"),
              std::string::npos)
        << own.out;
    EXPECT_FALSE(user.granted());

    SCOPED_TRACE("an unreadable file is the launcher's one refusal line");
    FakeSystem missing;
    missing.nodes.erase("/etc/kx-enc8/ports.conf");
    const Result none = launch(missing, {"--list"}, {});
    EXPECT_EQ(none.status, 1);
    expectOneLine(none.err, "cannot be read (No such file or directory)");
}

TEST(Launcher, VersionComesFromThePackageAndIsNoRefusal)
{
    FakeSystem system;
    const Result result = launch(system, {"--version"});
    EXPECT_EQ(result.status, 0);
    // KXENC8_VERSION must be a string literal, since it is joined with its neighbours at compile
    // time.
    EXPECT_EQ(result.out, "kx-enc8-ports " KXENC8_VERSION "\n");
    EXPECT_TRUE(system.logLines.empty());
    EXPECT_TRUE(system.calls.empty());
}

// A base whose window reaches a disk controller, a floppy controller or the display adapter is
// granted only when its line says so; the other devices the comment names need no word.
TEST(Launcher, OverlappingBasesNeedTheirKeyword)
{
    struct Case
    {
        const char* line;
        const char* base;
        int status;
        std::string says;
    };
    // The window of 21 ports decides, not the base alone: 3A0 ends at 3B4 and so reaches the
    // display adapter at 3B0, 3C0 lies inside 3B0-3DF, and 3E0 ends at 3F4, within 3F0-3F5. 320
    // and 380 touch none of these and need no word.
    const Case cases[] = {
        {"base 1E0", "1E0", 1,
         "I/O ports 0x1E0-0x1F4 overlap the primary disk controller at 0x1F0-0x1F7; list it as "
         "\"base 1E0 overlaps-disk-controller\" in /etc/kx-enc8/ports.conf only if"},
        {"base 1E0 overlaps-disk-controller", "1E0", 0,
         "0x1E0-0x1F4, which overlap the primary disk controller at "
         "0x1F0-0x1F7 as the configuration allows, to ada"},
        {"base 160", "160", 1, "overlap the secondary disk controller at 0x170-0x177"},
        {"base 360", "360", 1, "overlap the secondary floppy controller at 0x370-0x375"},
        {"base 360 overlaps-floppy-controller", "360", 0,
         "which overlap the secondary floppy controller"},
        {"base 3A0", "3A0", 1, "overlap the display adapter at 0x3B0-0x3DF"},
        {"base 3C0 overlaps-display-adapter", "3C0", 0, "which overlap the display adapter"},
        // Two devices, two words.
        {"base 3E0 overlaps-floppy-controller", "3E0", 0,
         "which overlap the primary floppy controller at 0x3F0-0x3F5"},
        {"base 3E0", "3E0", 1, "overlaps-floppy-controller"},
        // Named in the comment only: a MIDI interface, FM synthesis, a serial port.
        {"base 320", "320", 0, "granted I/O ports 0x320-0x334 to ada"},
        {"base 380", "380", 0, "granted I/O ports 0x380-0x394 to ada"},
        // A word that does not apply, or no word at all, is a fault of the whole file.
        {"base 300 overlaps-disk-controller", "300", 1,
         "line 2: \"overlaps-disk-controller\" does not apply to base 300"},
        {"base 1E0 overlaps-the-disk", "1E0", 1,
         "line 2: \"overlaps-the-disk\" does not apply to base 1E0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        FakeSystem system;
        system.contents["/etc/kx-enc8/ports.conf"] = std::string("base 300\n") + c.line + "\n";
        const Result result = launch(system, {"--base", c.base});
        EXPECT_EQ(result.status, c.status) << result.err;
        // Holds for the rows that succeed too: a launch that works also writes one line, the
        // grant.
        expectOneLine(result.err, c.says);
        EXPECT_EQ(system.granted(), c.status == 0);
        ASSERT_EQ(system.logLines.size(), 1u);
        EXPECT_NE(system.logLines[0].find(c.says), std::string::npos) << system.logLines[0];
    }
}

TEST(Launcher, CallerTextReachesTheLogPlainAndCut)
{
    // A right-to-left override, a C1 control and 1 MiB behind them.
    const std::string text = "\xE2\x80\xAE\xC2\x9B" + std::string(1 << 20, 'A');
    FakeSystem system;
    const Result result = launch(system, {"--base", text});
    EXPECT_EQ(result.status, 2);
    ASSERT_EQ(system.logLines.size(), 1u);
    const std::string& line = system.logLines[0];
    EXPECT_LT(line.size(), 500u);
    // Escapes are written byte by byte, so the three bytes of the first character become three \x
    // groups, while the letters after them stay readable. The size named in the cut is the whole
    // argument's: 5 bytes and 1048576 letters make 1048581.
    EXPECT_NE(line.find("\"\\xE2\\x80\\xAE\\xC2\\x9BAAAA"), std::string::npos) << line;
    EXPECT_NE(line.find("...[cut, " + std::to_string(text.size()) + " bytes in all]\""),
              std::string::npos)
        << line;
    // Printable ASCII only, so no byte of the argument can steer a terminal or start a second
    // line.
    EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7F; }))
        << line;
    EXPECT_EQ(result.err, "kx-enc8-ports: " + line.substr(line.find(": ") + 2) + "\n");
}

TEST(Launcher, IdsAreParsedWithoutThrowingAtAnyWidth)
{
    struct Case
    {
        const char* text;
        std::optional<std::uint32_t> id;
    };
    // 4294967295 fits in 32 bits but equals (uid_t)-1, which setresuid() takes as "leave
    // unchanged", so it is no id. 18446744073709551617 is 2^64 + 1 and would wrap to 1 in 64-bit
    // arithmetic. Signs, spaces and exponents are refused as well.
    const Case cases[] = {
        {"0", 0u},
        {"1000", 1000u},
        {"4294967294", 4294967294u},
        {"4294967295", std::nullopt},
        {"9999999999", std::nullopt},
        {"18446744073709551617", std::nullopt},
        {"", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1e3", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(kxports::parseId(c.text), c.id);
    }
}

TEST(Launcher, SudosVariablesMustNameTheAccountAndOneOfItsGroups)
{
    struct Case
    {
        std::vector<std::string> env;
        int status;
        const char* says;
    };
    // ada's groups are 1000, 24 and 27: 6 is none of them and is refused, 27 is a supplementary
    // one and passes. uid 3000 has no account, so SUDO_USER=ada beside it cannot match.
    const Case cases[] = {
        {{"SUDO_UID=1000", "SUDO_GID=6", "SUDO_USER=ada"},
         1,
         "SUDO_GID=6 is neither the primary group of ada"},
        {{"SUDO_UID=1000", "SUDO_GID=1000", "SUDO_USER=root"},
         1,
         "SUDO_USER=\"root\" is not the account of SUDO_UID=1000 (that is ada)"},
        {{"SUDO_UID=3000", "SUDO_GID=3000", "SUDO_USER=ada"}, 1, "(which has no account)"},
        {{"SUDO_UID=1000", "SUDO_GID=27", "SUDO_USER=ada"}, 0, "granted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        FakeSystem system;
        const Result result = launch(system, {}, c.env);
        EXPECT_EQ(result.status, c.status);
        expectOneLine(result.err, c.says);
        EXPECT_EQ(system.executed(), c.status == 0);
    }
}

TEST(Launcher, WhenTheAuditLineCannotBeWrittenTheGrantGoesAheadAndSaysSo)
{
    // Differs from FakeSystem in one answer. log() still stores the line, so logError() is what
    // tells the launcher that it was not written; the note then joins the grant's own line and the
    // status stays 0.
    struct NoLog : FakeSystem
    {
        int logError() override { return ENOENT; }
    } system;
    const Result result = launch(system, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(system.executed());
    expectOneLine(result.err, "for " + counterDemo +
                                  ". [the audit line was not written to /dev/log: No such file or "
                                  "directory]");
}

// Under a file capability nothing of the user's counts: not their program, not a folder of theirs
// that a build-tree launcher (or a hard link to it) sits in.
TEST(Launcher, UnderAFileCapabilityOnlyRootsFilesAreTrusted)
{
    struct Case
    {
        const char* name;
        std::function<void(FakeSystem&)> arrange;
        std::vector<std::string> args;
        std::string says;
    };
    const Case cases[] = {
        {"the user's listed program",
         [](FakeSystem& s) {
             // Under sudo a program of uid 1000 does start, as in
             // RunsTheCardsProgramsAndTheListedOnes.
             s.nodes["/opt/tools/logger"] = {1000, Program};
         },
         {"/opt/tools/logger"},
         "/opt/tools/logger belongs to uid 1000, not to root;"},
        {"a launcher linked into the user's folder",
         [](FakeSystem& s) {
             // The default program is looked up beside `self`, so it lies in the user's folder
             // too. The message names /home/ada, which comes before the program in the chain from
             // the root down, although uid 1000 owns both.
             s.self = "/home/ada/x/kx-enc8-ports";
             s.nodes["/home/ada"] = {1000, Folder};
             s.nodes["/home/ada/x/kx-enc8-counterdemo"] = {1000, Program};
             s.contents["/home/ada/x/kx-enc8-counterdemo"] = elf;
         },
         {},
         "/home/ada belongs to uid 1000, not to root;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem system;
        fileCapability(system);
        c.arrange(system);
        const Result result = launch(system, c.args, {});
        EXPECT_EQ(result.status, 1);
        expectOneLine(result.err, c.says);
        EXPECT_FALSE(system.granted());
    }
}

TEST(Launcher, TheInstalledLayoutLooksOnlyWhereItWasBuiltToLook)
{
    // Absolute folders: where the launcher itself lies does not matter.
    FakeSystem system;
    system.self = "/home/ada/x/kx-enc8-ports";
    // The third field gives the programs' folder as an absolute path; the other setups leave it
    // out, and there the launcher's own folder is used. From /home/ada/x that would mean
    // /home/ada/x/kx-enc8, which has no node here.
    const kxports::Setup installed{"/etc/kx-enc8/ports.conf", installedHardware, "/opt/kx/bin"};
    std::ostringstream out, err;
    ASSERT_EQ(kxports::run({"kx-enc8"}, sudoEnv, installed, system, out, err), 0) << err.str();
    EXPECT_EQ(system.execPath, "/opt/kx/bin/kx-enc8");
    EXPECT_EQ(system.programVariable("LD_LIBRARY_PATH"), installedHardware);
}

} // namespace
