#pragma once

// kx-enc8-ports: grants the 21 I/O ports of a card the administrator listed, gives up every other
// right, and runs one of the card's programs (CounterDemo by default) as the user who asked, on
// the hardware port library.
//
// The kernel keeps ioperm rights across setuid, capset and execve, so the program can touch
// those ports and nothing else: it runs with the invoking user's ids and groups, no
// capabilities in any set, and no_new_privs. Every system call the launcher makes goes through
// System, so tests can see their order and arguments and make any of them fail.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kxports {

struct Account
{
    std::string name, home, shell;
    gid_t gid = 0;
};

// What the kernel says the process holds (the Uid/Gid/Groups/Cap*/NoNewPrivs lines of
// /proc/self/status).
struct Holdings
{
    uid_t uid[4] = {}; // real, effective, saved, filesystem
    gid_t gid[4] = {};
    std::vector<gid_t> groups;
    std::uint64_t inheritable = 0, permitted = 0, effective = 0, bounding = 0, ambient = 0;
    bool noNewPrivs = false;
};

// Owner and st_mode (type bits included) of a file or folder.
struct FileStatus
{
    uid_t owner = 0;
    mode_t mode = 0;
};

// A file opened by walking its canonical path from / without following a link: every folder on
// the way as the walk found it, then the file. The handle is what the program is started from,
// so what was checked is what runs.
struct OpenedFile
{
    int handle = -1;
    std::vector<std::pair<std::string, FileStatus>> chain; // "/" first, the file itself last
    std::string head;                                      // the file's first bytes
};

// The process that started the launcher: its real user, and whether it is sudo itself.
struct ParentProcess
{
    uid_t uid = 0;
    bool isSudo = false;
};

// The system calls and lookups of the launcher. The calls return 0 or -1 with errno set.
class System
{
public:
    virtual ~System() = default;

    // Facts about the caller, read before anything changes.
    virtual uid_t realUid() = 0;
    virtual gid_t realGid() = 0;
    virtual std::vector<gid_t> currentGroups() = 0;
    virtual std::optional<Account> account(uid_t uid) = 0;
    virtual std::vector<gid_t> accountGroups(const std::string& name, gid_t gid) = 0;
    virtual std::string executablePath() = 0; // /proc/self/exe
    virtual bool privateDirectoryOf(const std::string& path,
                                    uid_t uid) = 0; // owned, not writable by others
    // The parent is looked at so that it cannot have been swapped for another process with the
    // same pid, and its environment is read, if at all, from the process that was looked at.
    virtual std::optional<ParentProcess> parentProcess() = 0;
    virtual std::vector<std::string> parentEnvironment() = 0;
    // Who started sudo: the real user of the first process above the launcher that is not sudo
    // itself (a root process of the sudo program; under `Defaults use_pty` a second one watches
    // the first). Nothing when the walk cannot be read.
    virtual std::optional<uid_t> sudoInvoker() = 0;

    // Files: the canonical path (empty, errno set, when it cannot be resolved), and the walk.
    virtual std::string canonicalPath(const std::string& path) = 0;
    // The canonical path as the user with these ids resolves it: a folder closed to them, and
    // what lies behind it (a `..` back out of it too), is closed to the resolution as well.
    virtual std::string callersCanonicalPath(const std::string& path, uid_t uid, gid_t gid,
                                             const std::vector<gid_t>& groups) = 0;
    virtual std::optional<OpenedFile> openFile(const std::string& canonical,
                                               std::size_t headBytes) = 0;
    virtual void closeFile(int handle) = 0;

    // One line of the audit trail (syslog, authpriv), then whether it was written: 0, or the
    // errno of the failure (no log socket, say), and where it was to go.
    virtual void log(const std::string& line) = 0;
    virtual int logError() { return 0; }
    virtual std::string logPlace() { return "/dev/log"; }

    // While root: opens the lock of the card at `base` (tavix32/include/lock/CardLock.h), made if
    // it is missing, for the program to inherit (not closed on exec). The descriptor, or -1 with
    // errno set and `why` naming the fault.
    virtual int openCardLock(unsigned base, std::string& why) = 0;

    // While privileged: no core file, no ptrace by the caller, no port rights from before.
    virtual int disableCoreDumps() = 0; // PR_SET_DUMPABLE 0, RLIMIT_CORE 0
    virtual int iopl(int level) = 0;

    // The grant.
    virtual int ioperm(unsigned long from, unsigned long num, int turnOn) = 0;

    // Giving up.
    virtual int setgroups(const std::vector<gid_t>& groups) = 0;
    virtual int setresgid(gid_t gid) = 0; // real, effective and saved
    virtual int setresuid(uid_t uid) = 0;
    virtual int lastCapability() = 0;
    virtual int dropBounding(int capability) = 0;
    virtual int clearAmbient() = 0;
    virtual int clearCapabilities() = 0; // effective, permitted, inheritable
    virtual int setNoNewPrivs() = 0;

    // Checking.
    virtual std::optional<Holdings> holdings() = 0;
    virtual int setuid(uid_t uid) = 0; // must fail once root is given up

    virtual int changeDirectory(const std::string& path) = 0;

    // What the program must not inherit: descriptors above 2 but those in `keep` (the log's
    // too), signal dispositions and mask, the caller's umask.
    virtual int closeDescriptorsAbove2(const std::vector<int>& keep) = 0;
    virtual int resetSignals() = 0;
    virtual void setUmask(mode_t mask) = 0;

    // Starts the opened program (fexecve). Returns only when it could not be started (a test
    // double may return 0 for "ran").
    virtual int execute(int handle, const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment) = 0;
};

// Where this build of the launcher looks, compiled in: its configuration file (absolute), the
// hardware port library's folder and the card's programs' folder. The installed launcher names
// both folders by absolute paths; the build tree's names the library's relative to the
// launcher's own folder and leaves the programs' empty (beside the launcher). The log socket is
// syslog's, or a test's own.
struct Setup
{
    std::string configFile;
    std::string hardwareDir;
    std::string programDir = {};
    std::string logSocket = "/dev/log";
};

// A listed base and the words its line carries.
struct ListedBase
{
    unsigned base = 0;
    std::set<std::string> words;
    bool operator==(const ListedBase&) const = default;
};

// What the administrator allows: the bases in the order listed (the first is the default) and
// the further programs.
struct PortsConfiguration
{
    std::vector<ListedBase> bases;
    std::vector<std::string> programs;
    bool operator==(const PortsConfiguration&) const = default;
};

// The configuration file's text read: the bases and programs, or the fault that refuses the
// whole file ("line 3: ..."), never both. Text only: who owns the file is checked apart.
struct ParsedConfiguration
{
    std::optional<PortsConfiguration> configuration;
    std::string fault;
};
inline constexpr std::size_t ConfigLimit = 65536;
ParsedConfiguration parseConfiguration(std::string_view text);

// The whole launcher: args without the launcher's own name, the environment it was started
// with. Returns the exit status; on success the program has replaced the process.
int run(const std::vector<std::string>& args, const std::vector<std::string>& environment,
        const Setup& setup, System& system, std::ostream& out, std::ostream& err);

// Reads a base address: 1 to 4 hexadecimal digits (an optional 0x before them).
std::optional<unsigned> parseBase(const std::string& text);

// Reads a decimal user or group id as sudo and pkexec write them, at any width of unsigned
// long: nothing for anything else, and never the "no id" value -1.
std::optional<std::uint32_t> parseId(const std::string& text);

// Caller text for one line of the log and of standard error: cut at CallerTextLimit bytes with
// a mark that it was, every byte outside printable ASCII (and the backslash) as \xNN.
inline constexpr std::size_t CallerTextLimit = 200;
std::string plain(const std::string& text);
std::string cut(const std::string& text);

// The process entry: makes sure descriptors 0 to 2 are open, then runs the launcher on Linux.
int launcherMain(int argc, char** argv, const Setup& setup);

} // namespace kxports
