#pragma once

// kx-enc8-ports: grants exactly the card's 21 I/O ports, gives up every other right, and runs
// a program (CounterDemo by default) as the user who asked, on the hardware port library.
//
// The kernel keeps ioperm rights across setuid, capset and execve, so the program can touch
// those ports and nothing else: it runs with the invoking user's ids and groups, no
// capabilities in any set, and no_new_privs. Every system call the launcher makes goes through
// System, so tests can see their order and arguments and make any of them fail.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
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
    virtual std::string executablePath() = 0;             // /proc/self/exe
    virtual bool fileExists(const std::string& path) = 0;
    virtual bool privateDirectoryOf(const std::string& path, uid_t uid) = 0; // owned, not writable by others
    // The environment of the process that started the launcher, when it belongs to root or to
    // `invoker` (the user the program will run as); else empty.
    virtual std::vector<std::string> parentEnvironment(uid_t invoker) = 0;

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

    // Returns only when the program could not be started (a test double may return 0 for "ran").
    virtual int execve(const std::string& path, const std::vector<std::string>& argv,
                       const std::vector<std::string>& environment) = 0;
};

// The whole launcher: args without the launcher's own name, the environment it was started
// with. Returns the exit status; on success the program has replaced the process.
int run(const std::vector<std::string>& args, const std::vector<std::string>& environment, System& system,
        std::ostream& out, std::ostream& err);

// Reads a base address: 1 to 4 hexadecimal digits (an optional 0x before them) whose 21 ports
// all lie below 10000.
std::optional<unsigned> parseBase(const std::string& text);

} // namespace kxports
