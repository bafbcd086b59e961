#include "Launcher.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "CounterChips.h"
#include "PortWindow.h"

#ifndef KX_PORTS_INSTALLED_HARDWARE_DIR
#define KX_PORTS_INSTALLED_HARDWARE_DIR "../lib/kx-enc8/hardware"
#endif
#ifndef KX_PORTS_BUILD_HARDWARE_DIR
#define KX_PORTS_BUILD_HARDWARE_DIR "../lib/hardware"
#endif

namespace kxports {

namespace {

constexpr unsigned CardPorts = CardLastPortOffset + 1u; // base + 0 to base + 0x14
constexpr unsigned DefaultBase = 0x300;
constexpr int RawIoCapability = 17; // CAP_SYS_RAWIO
constexpr const char* DefaultProgram = "kx-enc8-counterdemo";
constexpr const char* PortLibrary = "libtavix32.so.1";
// The program's PATH: the caller's is not trusted, and a bare program name is looked up here.
const char* const SafeDirectories[] = {"/usr/local/bin", "/usr/bin", "/bin"};

// Exit statuses: bad arguments, refused or failed, program not startable (as a shell says).
constexpr int UsageError = 2;
constexpr int Refused = 1;
constexpr int NotStarted = 127;

const char* const usage =
    "usage: kx-enc8-ports [--base HEX] [--] [PROGRAM [ARGS...]]\n"
    "Grants the KX-ENC8's I/O ports base..base+14 (base 300 by default), gives up every other\n"
    "right, and runs PROGRAM (kx-enc8-counterdemo beside this launcher by default) as the user who\n"
    "started it through sudo or pkexec, on the hardware port library.\n";

// Variables of the user's session that the program needs and sudo or pkexec may have removed.
const char* const sessionVariables[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
// Further variables kept when the launcher was given them.
const char* const keptVariables[] = {"XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS",
                                     "QT_QPA_PLATFORM", "LANG", "LANGUAGE", "TERM", "TZ"};

std::string portsText(unsigned base)
{
    char text[32];
    std::snprintf(text, sizeof text, "I/O ports 0x%X-0x%X", base, base + CardPorts - 1);
    return text;
}

std::optional<std::string> lookup(const std::vector<std::string>& environment, const std::string& name)
{
    for (const std::string& entry : environment)
        if (entry.size() > name.size() && entry[name.size()] == '=' && entry.compare(0, name.size(), name) == 0)
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

// A decimal id as sudo and pkexec write them; never the "no id" value -1.
std::optional<unsigned long> parseId(const std::string& text)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const unsigned long id = std::stoul(text);
    if (id >= 0xFFFFFFFFul)
        return std::nullopt;
    return id;
}

struct Target
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    bool setGroups = false; // only root may set them; otherwise they are already the caller's
    bool fromPkexec = false;
    std::optional<Account> account;
};

// The user the program runs as. The variables of sudo and pkexec count only when the launcher
// really runs as root: a user starting it with a file capability could write any of them.
std::optional<Target> invokingUser(const std::vector<std::string>& environment, System& system,
                                   std::ostream& err)
{
    Target target;
    const uid_t realUid = system.realUid();
    if (realUid != 0) {
        target.uid = realUid;
        target.gid = system.realGid();
        target.groups = system.currentGroups();
        target.account = system.account(realUid);
        return target;
    }

    const char* from = "PKEXEC_UID";
    std::optional<std::string> uidText = lookup(environment, from);
    std::optional<std::string> gidText;
    if (!uidText) {
        from = "SUDO_UID";
        uidText = lookup(environment, from);
        gidText = lookup(environment, "SUDO_GID");
    }
    if (!uidText) {
        err << "kx-enc8-ports: refusing to run the program as root: no invoking user to return to "
               "(start it with sudo or pkexec from the user's session).\n";
        return std::nullopt;
    }
    const auto uid = parseId(*uidText);
    if (!uid) {
        err << "kx-enc8-ports: " << from << "=\"" << *uidText << "\" is not a user id; nothing was started.\n";
        return std::nullopt;
    }
    if (*uid == 0) {
        err << "kx-enc8-ports: refusing to run the program as root: it was started by root itself "
               "(start it with sudo or pkexec as the user who runs the program).\n";
        return std::nullopt;
    }
    target.uid = static_cast<uid_t>(*uid);
    target.fromPkexec = std::strcmp(from, "PKEXEC_UID") == 0;
    target.account = system.account(target.uid);
    if (gidText) {
        const auto gid = parseId(*gidText);
        if (!gid) {
            err << "kx-enc8-ports: SUDO_GID=\"" << *gidText << "\" is not a group id; nothing was started.\n";
            return std::nullopt;
        }
        target.gid = static_cast<gid_t>(*gid);
    } else if (target.account) {
        target.gid = target.account->gid;
    } else {
        err << "kx-enc8-ports: user id " << target.uid << " has no account and no group was given; "
               "nothing was started.\n";
        return std::nullopt;
    }
    if (target.gid == 0) {
        err << "kx-enc8-ports: refusing to run the program in group root (gid 0); nothing was started.\n";
        return std::nullopt;
    }
    // The user's own groups, never root's; without an account, the one group alone.
    target.groups = target.account ? system.accountGroups(target.account->name, target.gid)
                                   : std::vector<gid_t>{target.gid};
    target.setGroups = true;
    return target;
}

std::string directoryOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

std::string beside(const std::string& directory, const std::string& relative)
{
    return (std::filesystem::path(directory) / relative).lexically_normal().string();
}

// The program's environment, built afresh: nothing of the caller's reaches it unless named here.
std::vector<std::string> programEnvironment(const std::vector<std::string>& environment, System& system,
                                            const Target& target, const std::string& hardwareDir,
                                            unsigned base)
{
    std::vector<std::string> result;
    auto add = [&](const std::string& name, const std::string& value) { result.push_back(name + "=" + value); };

    const std::vector<std::string> parent = system.parentEnvironment(target.uid);
    for (const char* name : sessionVariables) {
        std::optional<std::string> value = lookup(environment, name);
        if (!value && std::strcmp(name, "XDG_RUNTIME_DIR") != 0)
            value = lookup(parent, name); // the invoking session's own value
        if (std::strcmp(name, "XDG_RUNTIME_DIR") == 0) {
            // A runtime folder that is not the user's own would hand the program someone else's
            // sockets: only the user's private folder is passed on.
            if (!value)
                value = "/run/user/" + std::to_string(target.uid);
            if (!system.privateDirectoryOf(*value, target.uid))
                value.reset();
        }
        if (value && !value->empty())
            add(name, *value);
    }
    for (const char* name : keptVariables)
        if (auto value = lookup(environment, name))
            add(name, *value);
    for (const std::string& entry : environment)
        if (entry.compare(0, 3, "LC_") == 0 && entry.find('=') != std::string::npos)
            result.push_back(entry);

    if (target.account) {
        add("HOME", target.account->home);
        add("USER", target.account->name);
        add("LOGNAME", target.account->name);
        add("SHELL", target.account->shell);
    }
    std::string path;
    for (const char* dir : SafeDirectories)
        path += (path.empty() ? "" : ":") + std::string(dir);
    add("PATH", path);
    add("LD_LIBRARY_PATH", hardwareDir);
    char window[16];
    tavix32::formatPortWindow(base, base + CardPorts - 1, window);
    add(tavix32::PortWindowVariable, window);
    return result;
}

bool failed(int result, const char* what, std::ostream& err)
{
    if (result == 0)
        return false;
    err << "kx-enc8-ports: could not give up " << what << " (" << std::strerror(errno)
        << "); the program was not started.\n";
    return true;
}

// Gives up everything but the port rights. Order matters: the groups and the bounding set need
// root's capabilities, which the change of user id then takes away.
bool dropRights(const Target& target, System& system, std::ostream& err)
{
    if (target.setGroups && failed(system.setgroups(target.groups), "root's supplementary groups", err))
        return false;
    if (failed(system.setresgid(target.gid), "the group id", err))
        return false;
    const int last = system.lastCapability();
    for (int cap = 0; cap <= last; ++cap) {
        if (system.dropBounding(cap) != 0) {
            err << "kx-enc8-ports: could not give up the capability bounding set (" << std::strerror(errno)
                << "); the program was not started. Start the launcher with sudo or pkexec, or give it "
                   "the file capabilities cap_sys_rawio,cap_setpcap=ep.\n";
            return false;
        }
    }
    return !failed(system.clearAmbient(), "the ambient capabilities", err)
           && !failed(system.setresuid(target.uid), "the user id", err)
           && !failed(system.clearCapabilities(), "the capabilities", err)
           && !failed(system.setNoNewPrivs(), "the right to gain privileges (no_new_privs)", err);
}

// Trusts none of the calls above: the kernel's own account must show that every right is gone.
bool rightsGone(const Target& target, System& system, std::ostream& err)
{
    auto still = [&](const std::string& what) {
        err << "kx-enc8-ports: " << what << " still held after giving it up; the program was not started.\n";
        return false;
    };
    const std::optional<Holdings> held = system.holdings();
    if (!held)
        return still("unknown rights (the process status cannot be read) are");
    for (int i = 0; i < 4; ++i) {
        if (held->uid[i] != target.uid)
            return still("another user id is");
        if (held->gid[i] != target.gid)
            return still("another group id is");
    }
    if (std::set<gid_t>(held->groups.begin(), held->groups.end())
        != std::set<gid_t>(target.groups.begin(), target.groups.end()))
        return still("another supplementary group is");
    if (held->effective || held->permitted || held->inheritable || held->ambient || held->bounding)
        return still("a capability is");
    if (!held->noNewPrivs)
        return still("the right to gain privileges (no_new_privs unset) is");
    if (system.setuid(0) == 0)
        return still("the right to become root is");
    return true;
}

} // namespace

std::optional<unsigned> parseBase(const std::string& text)
{
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    if (digits.empty() || digits.size() > 4 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return std::nullopt;
    const unsigned base = static_cast<unsigned>(std::stoul(digits, nullptr, 16));
    if (base + CardPorts - 1 > 0xFFFF)
        return std::nullopt;
    return base;
}

int run(const std::vector<std::string>& args, const std::vector<std::string>& environment, System& system,
        std::ostream& out, std::ostream& err)
{
    unsigned base = DefaultBase;
    std::size_t i = 0;
    for (; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-h" || arg == "--help") {
            out << usage;
            return 0;
        }
        std::optional<std::string> value;
        if (arg == "--base") {
            if (i + 1 == args.size()) {
                err << "kx-enc8-ports: --base needs a hexadecimal base address, e.g. --base 300.\n";
                return UsageError;
            }
            value = args[++i];
        } else if (arg.compare(0, 7, "--base=") == 0) {
            value = arg.substr(7);
        } else if (!arg.empty() && arg[0] == '-') {
            err << "kx-enc8-ports: unknown option " << arg << " (see kx-enc8-ports --help).\n";
            return UsageError;
        } else {
            break;
        }
        const auto parsed = parseBase(*value);
        if (!parsed) {
            err << "kx-enc8-ports: \"" << *value << "\" is no base address for the card: give 0 to FFEB "
                   "(hexadecimal), so that base to base + 14 lie below 10000.\n";
            return UsageError;
        }
        base = *parsed;
    }

    const std::string self = system.executablePath();
    if (self.empty()) {
        err << "kx-enc8-ports: cannot find where the launcher itself is installed; nothing was started.\n";
        return Refused;
    }
    const std::string selfDir = directoryOf(self);
    // Installed, or in the build tree: the launcher never takes a library from the caller.
    const std::string installedDir = beside(selfDir, KX_PORTS_INSTALLED_HARDWARE_DIR);
    const std::string buildDir = beside(selfDir, KX_PORTS_BUILD_HARDWARE_DIR);
    std::string hardwareDir;
    for (const std::string& candidate : {installedDir, buildDir}) {
        if (system.fileExists(candidate + "/" + PortLibrary)) {
            hardwareDir = candidate;
            break;
        }
    }
    if (hardwareDir.empty()) {
        err << "kx-enc8-ports: the hardware port library " << PortLibrary << " is in neither " << installedDir
            << " nor " << buildDir << "; nothing was started.\n";
        return Refused;
    }

    std::vector<std::string> programArgs(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (programArgs.empty())
        programArgs.push_back(beside(selfDir, DefaultProgram));

    // Everything that can be refused without privilege is refused before the grant.
    const std::optional<Target> target = invokingUser(environment, system, err);
    if (!target)
        return Refused;
    // Learnt while the invoking session can still be read.
    const std::vector<std::string> programEnv = programEnvironment(environment, system, *target, hardwareDir, base);

    // Without CAP_SYS_RAWIO the kernel's answer could be about the kernel rather than the missing
    // privilege; the user needs to hear the remedy that applies to the launcher first.
    const std::optional<Holdings> before = system.holdings();
    const bool mayGrant = before && ((before->effective >> RawIoCapability) & 1);
    if (!mayGrant || system.ioperm(base, CardPorts, 1) != 0) {
        const int error = mayGrant ? errno : EPERM;
        if (error == ENOSYS)
            err << "kx-enc8-ports: this kernel gives programs no access to I/O ports (built without "
                   "CONFIG_X86_IOPL_IOPERM); use a kernel that has it.\n";
        else if (error == EPERM)
            err << "kx-enc8-ports: no permission to use " << portsText(base) << " (" << std::strerror(error)
                << "); start it through sudo or pkexec, e.g. sudo kx-enc8-ports --base " << std::hex
                << std::uppercase << base << std::dec << ".\n";
        else
            err << "kx-enc8-ports: cannot use " << portsText(base) << " (" << std::strerror(error) << ").\n";
        return Refused;
    }

    if (!dropRights(*target, system, err) || !rightsGone(*target, system, err))
        return Refused;

    // pkexec leaves the program in root's home, which the user may not enter: start it in the
    // user's own. sudo keeps the caller's folder, where relative names in ARGS were meant.
    if (target->fromPkexec && (!target->account || system.changeDirectory(target->account->home) != 0))
        system.changeDirectory("/");

    const std::string& program = programArgs.front();
    int error = ENOENT;
    if (program.find('/') != std::string::npos) {
        if (system.execve(program, programArgs, programEnv) == 0)
            return 0;
        error = errno;
    } else {
        // A bare name is looked up in the fixed PATH only, never in the caller's.
        for (const char* dir : SafeDirectories) {
            if (system.execve(std::string(dir) + "/" + program, programArgs, programEnv) == 0)
                return 0;
            if (errno != ENOENT) {
                error = errno;
                break;
            }
        }
    }
    err << "kx-enc8-ports: cannot start " << program << " (" << std::strerror(error) << ").\n";
    return NotStarted;
}

} // namespace kxports
