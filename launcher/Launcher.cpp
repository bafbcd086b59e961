#include "Launcher.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "KxEnc8Card.h"
#include "PortWindow.h"

namespace kxports {

namespace {

constexpr int RawIoCapability = 17; // CAP_SYS_RAWIO
// The PC's own devices (DMA and interrupt controllers, timer, keyboard controller, ...): never
// granted, whatever the configuration lists.
constexpr unsigned SystemPortsEnd = 0x100;
constexpr unsigned AllPorts = 0x10000;
constexpr const char* DefaultProgram = "kx-enc8-counterdemo";
// The card's programs, found beside the launcher.
const char* const CardPrograms[] = {DefaultProgram, "kx-enc8"};
constexpr const char* PortLibrary = "libtavix32.so.1";
constexpr std::size_t ConfigLimit = 65536;
constexpr mode_t ProgramUmask = 022;
// The program's PATH: the caller's is not trusted.
constexpr const char* SafePath = "/usr/local/bin:/usr/bin:/bin";

// Exit statuses: bad arguments, refused or failed, program not startable (as a shell says).
constexpr int UsageError = 2;
constexpr int Refused = 1;
constexpr int NotStarted = 127;

const char* const usage =
    "usage: kx-enc8-ports [--base HEX] [--] [PROGRAM [ARGS...]]\n"
    "Grants the I/O ports base..base+14 of a KX-ENC8 card listed in the launcher's configuration\n"
    "(the first listed base by default), gives up every other right, and runs PROGRAM as the user\n"
    "who started it through sudo or pkexec, on the hardware port library. PROGRAM is\n"
    "kx-enc8-counterdemo (the default) or kx-enc8 beside this launcher, or a program the\n"
    "configuration lists.\n";

// Variables of the user's session that the program needs and sudo or pkexec may have removed.
const char* const sessionVariables[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR"};
// Further variables kept when the launcher was given them.
const char* const keptVariables[] = {"XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "DBUS_SESSION_BUS_ADDRESS",
                                     "QT_QPA_PLATFORM", "LANG", "LANGUAGE", "TERM", "TZ"};

std::string hex(unsigned value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

std::string portsText(unsigned base)
{
    return "I/O ports 0x" + hex(base) + "-0x" + hex(base + kxenc8::LastPortOffset);
}

// Text from the caller goes into one line of the log and of standard error: no control
// characters that could end the line or forge another.
std::string printable(const std::string& text)
{
    std::string result = text;
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    return result;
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

// Every refusal and every grant: one line on standard error, one in the audit trail.
class Audit
{
public:
    Audit(System& system, std::ostream& err) : system(system), err(err) {}

    std::string who = "an unknown user";

    int refuse(int status, const std::string& text)
    {
        const std::string line = printable(text);
        err << "kx-enc8-ports: " << line << "\n";
        system.log("refused " + who + ": " + line);
        return status;
    }

    void grant(const std::string& text)
    {
        const std::string line = printable(text);
        err << "kx-enc8-ports: " << line << "\n";
        system.log(line);
    }

private:
    System& system;
    std::ostream& err;
};

struct Target
{
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    bool setGroups = false; // only root may set them; otherwise they are already the caller's
    const char* route = "a file capability";
    std::optional<Account> account;
    bool parentSpeaksForUser = false; // the parent's environment may fill in the session
};

std::string describe(const Target& target)
{
    std::string name = target.account ? target.account->name : "uid " + std::to_string(target.uid);
    if (target.account)
        name += " (uid " + std::to_string(target.uid) + ")";
    return name + " through " + target.route;
}

// The user the program runs as. The variables of sudo and pkexec count only when the launcher
// really runs as root: a user starting it with a file capability could write any of them.
std::optional<Target> invokingUser(const std::vector<std::string>& environment,
                                   const std::optional<ParentProcess>& parent, System& system, Audit& audit)
{
    Target target;
    const uid_t realUid = system.realUid();
    if (realUid != 0) {
        target.uid = realUid;
        target.gid = system.realGid();
        target.groups = system.currentGroups();
        target.account = system.account(realUid);
        target.parentSpeaksForUser = parent && parent->uid == realUid;
        audit.who = describe(target);
        return target;
    }

    const std::optional<std::string> pkexecUid = lookup(environment, "PKEXEC_UID");
    const std::optional<std::string> sudoUid = lookup(environment, "SUDO_UID");
    audit.who = "root";
    if (pkexecUid && sudoUid) {
        // Either could have been passed through the other (sudo -E, pkexec's caller): no guess
        // at which one is the real caller.
        audit.refuse(Refused, "both SUDO_UID and PKEXEC_UID are set, so the invoking user is not "
                              "certain; start it through one of sudo or pkexec only. Nothing was granted.");
        return std::nullopt;
    }
    if (!pkexecUid && !sudoUid) {
        audit.refuse(Refused, "refusing to run the program as root: no invoking user to return to "
                              "(start it with sudo or pkexec from the user's session).");
        return std::nullopt;
    }
    const bool fromPkexec = pkexecUid.has_value();
    const char* from = fromPkexec ? "PKEXEC_UID" : "SUDO_UID";
    const std::string& uidText = fromPkexec ? *pkexecUid : *sudoUid;
    const auto uid = parseId(uidText);
    if (!uid) {
        audit.refuse(Refused, std::string(from) + "=\"" + uidText + "\" is not a user id; nothing was started.");
        return std::nullopt;
    }
    if (*uid == 0) {
        audit.refuse(Refused, "refusing to run the program as root: it was started by root itself "
                              "(start it with sudo or pkexec as the user who runs the program).");
        return std::nullopt;
    }
    target.uid = static_cast<uid_t>(*uid);
    target.route = fromPkexec ? "pkexec" : "sudo";
    target.account = system.account(target.uid);
    audit.who = describe(target);
    if (fromPkexec) {
        // pkexec becomes the launcher in its caller's place, so the parent is the caller's own
        // process. Another owner means PKEXEC_UID did not come from pkexec.
        if (!parent || parent->uid != target.uid) {
            audit.refuse(Refused, "PKEXEC_UID=" + uidText + " but the process that started the launcher "
                                  + (parent ? "belongs to uid " + std::to_string(parent->uid)
                                            : std::string("cannot be read"))
                                  + "; nothing was granted.");
            return std::nullopt;
        }
        target.parentSpeaksForUser = true;
    } else {
        // sudo's own environment is the user's as they started sudo.
        target.parentSpeaksForUser = parent && (parent->uid == target.uid || (parent->uid == 0 && parent->isSudo));
    }
    const std::optional<std::string> gidText = fromPkexec ? std::nullopt : lookup(environment, "SUDO_GID");
    if (gidText) {
        const auto gid = parseId(*gidText);
        if (!gid) {
            audit.refuse(Refused, "SUDO_GID=\"" + *gidText + "\" is not a group id; nothing was started.");
            return std::nullopt;
        }
        target.gid = static_cast<gid_t>(*gid);
    } else if (target.account) {
        target.gid = target.account->gid;
    } else {
        audit.refuse(Refused, "user id " + std::to_string(target.uid)
                                  + " has no account and no group was given; nothing was started.");
        return std::nullopt;
    }
    if (target.gid == 0) {
        audit.refuse(Refused, "refusing to run the program in group root (gid 0); nothing was started.");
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

// Why a file may not be trusted, if it may not: every folder above it and the file itself must
// belong to root or to the invoking user (the file to root alone unless `userMayOwnFile`), and
// none may be writable by group or others. A folder that only root owns and that has the sticky
// bit (/tmp) is the exception: nobody but an entry's owner can rename or remove that entry, and
// the entry is checked itself.
std::optional<std::string> unsafe(const OpenedFile& file, uid_t invoker, bool userMayOwnFile)
{
    for (std::size_t i = 0; i < file.chain.size(); ++i) {
        const auto& [path, status] = file.chain[i];
        const bool last = i + 1 == file.chain.size();
        if (last ? !S_ISREG(status.mode) : !S_ISDIR(status.mode))
            return path + (last ? " is not a regular file" : " is not a folder");
        const bool userMayOwn = !last || userMayOwnFile;
        if (status.owner != 0 && !(userMayOwn && status.owner == invoker))
            return path + " belongs to uid " + std::to_string(status.owner) + ", not to root"
                   + (userMayOwn ? " or uid " + std::to_string(invoker) : std::string());
        if (status.mode & (S_IWGRP | S_IWOTH)) {
            if (!last && (status.mode & S_ISVTX) && status.owner == 0)
                continue;
            return path + " is writable by group or others";
        }
    }
    return std::nullopt;
}

// What the administrator allows.
struct Configuration
{
    std::vector<unsigned> bases;
    std::vector<std::string> programs;
};

std::optional<Configuration> readConfiguration(const Setup& setup, const Target& target, System& system,
                                               Audit& audit)
{
    const std::string& path = setup.configFile;
    auto refuse = [&](const std::string& fault) {
        audit.refuse(Refused, "the configuration " + path + " " + fault + "; nothing was granted.");
        return std::nullopt;
    };
    const std::string canonical = system.canonicalPath(path);
    std::optional<OpenedFile> file = canonical.empty() ? std::nullopt : system.openFile(canonical, ConfigLimit + 1);
    if (!file) {
        const int error = errno;
        return refuse(std::string("cannot be read (") + std::strerror(error) + ")");
    }
    system.closeFile(file->handle);
    // Under sudo a build tree's own file, owned by its builder, is accepted; under a file
    // capability the user could write any base in it.
    if (const auto fault = unsafe(*file, target.uid, system.realUid() == 0))
        return refuse("is not safe: " + *fault);
    if (file->head.size() > ConfigLimit)
        return refuse("is longer than " + std::to_string(ConfigLimit) + " bytes");

    Configuration config;
    std::istringstream lines(file->head);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string key, value, extra;
        if (!(words >> key))
            continue;
        const std::string where = "line " + std::to_string(number) + ": ";
        if (!(words >> value) || (words >> extra))
            return refuse(where + "expected \"base HEX\" or \"program /PATH\"");
        if (key == "base") {
            const auto base = parseBase(value);
            if (!base || !kxenc8::isSettableBase(*base))
                return refuse(where + "\"" + value + "\" is no base the card can be set to (a multiple of "
                              + hex(kxenc8::BaseStep) + " from 0 to " + hex(kxenc8::HighestSettableBase) + ")");
            config.bases.push_back(*base);
        } else if (key == "program") {
            if (value[0] != '/')
                return refuse(where + "\"" + value + "\" is not an absolute path");
            config.programs.push_back(value);
        } else {
            return refuse(where + "unknown setting \"" + key + "\"");
        }
    }
    if (config.bases.empty())
        return refuse("lists no base address");
    return config;
}

// The program's environment, built afresh: nothing of the caller's reaches it unless named here.
std::vector<std::string> programEnvironment(const std::vector<std::string>& environment,
                                            const std::vector<std::string>& parent, System& system,
                                            const Target& target, const std::string& hardwareDir,
                                            unsigned base)
{
    std::vector<std::string> result;
    auto add = [&](const std::string& name, const std::string& value) { result.push_back(name + "=" + value); };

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
    add("PATH", SafePath);
    add("LD_LIBRARY_PATH", hardwareDir);
    char window[16];
    tavix32::formatPortWindow(base, base + kxenc8::LastPortOffset, window);
    add(tavix32::PortWindowVariable, window);
    return result;
}

bool failed(int result, const char* what, Audit& audit)
{
    if (result == 0)
        return false;
    audit.refuse(Refused, std::string("could not give up ") + what + " (" + std::strerror(errno)
                              + "); the program was not started.");
    return true;
}

// Gives up everything but the port rights. Order matters: the groups and the bounding set need
// root's capabilities, which the change of user id then takes away.
bool dropRights(const Target& target, System& system, Audit& audit)
{
    if (target.setGroups && failed(system.setgroups(target.groups), "root's supplementary groups", audit))
        return false;
    if (failed(system.setresgid(target.gid), "the group id", audit))
        return false;
    const int last = system.lastCapability();
    for (int cap = 0; cap <= last; ++cap) {
        if (system.dropBounding(cap) != 0) {
            audit.refuse(Refused, std::string("could not give up the capability bounding set (")
                                      + std::strerror(errno)
                                      + "); the program was not started. Start the launcher with sudo or "
                                        "pkexec, or give it the file capabilities cap_sys_rawio,cap_setpcap=ep.");
            return false;
        }
    }
    return !failed(system.clearAmbient(), "the ambient capabilities", audit)
           && !failed(system.setresuid(target.uid), "the user id", audit)
           && !failed(system.clearCapabilities(), "the capabilities", audit)
           && !failed(system.setNoNewPrivs(), "the right to gain privileges (no_new_privs)", audit);
}

// Trusts none of the calls above: the kernel's own account must show that every right is gone.
bool rightsGone(const Target& target, System& system, Audit& audit)
{
    auto still = [&](const std::string& what) {
        audit.refuse(Refused, what + " still held after giving it up; the program was not started.");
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
    return static_cast<unsigned>(std::stoul(digits, nullptr, 16));
}

int run(const std::vector<std::string>& args, const std::vector<std::string>& environment, const Setup& setup,
        System& system, std::ostream& out, std::ostream& err)
{
    Audit audit(system, err);
    audit.who = "uid " + std::to_string(system.realUid());
    std::optional<unsigned> chosenBase;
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
            if (i + 1 == args.size())
                return audit.refuse(UsageError, "--base needs a hexadecimal base address, e.g. --base 300.");
            value = args[++i];
        } else if (arg.compare(0, 7, "--base=") == 0) {
            value = arg.substr(7);
        } else if (!arg.empty() && arg[0] == '-') {
            return audit.refuse(UsageError, "unknown option " + arg + " (see kx-enc8-ports --help).");
        } else {
            break;
        }
        const auto parsed = parseBase(*value);
        if (!parsed || !kxenc8::isSettableBase(*parsed))
            return audit.refuse(UsageError, "\"" + *value + "\" is no base address the card can be set to: its "
                                                "jumpers give a multiple of " + hex(kxenc8::BaseStep)
                                                + " from 0 to " + hex(kxenc8::HighestSettableBase)
                                                + " (hexadecimal).");
        chosenBase = *parsed;
    }

    // Nothing of the privileged process may end up in a core file, nor be read by the caller
    // through ptrace, from here on.
    if (system.disableCoreDumps() != 0)
        return audit.refuse(Refused, std::string("could not turn core dumps off (") + std::strerror(errno)
                                         + "); nothing was granted.");

    // Everything that can be refused without privilege is refused before the grant.
    const std::optional<ParentProcess> parent = system.parentProcess();
    const std::optional<Target> target = invokingUser(environment, parent, system, audit);
    if (!target)
        return Refused;
    const std::optional<Configuration> config = readConfiguration(setup, *target, system, audit);
    if (!config)
        return Refused;

    const unsigned base = chosenBase.value_or(config->bases.front());
    if (base < SystemPortsEnd)
        return audit.refuse(Refused, portsText(base) + " touch the PC's own devices at 0x000-0x0FF and are "
                                                       "never granted; nothing was granted.");
    if (std::find(config->bases.begin(), config->bases.end(), base) == config->bases.end()) {
        std::string listed;
        for (unsigned b : config->bases)
            listed += (listed.empty() ? "" : ", ") + hex(b);
        return audit.refuse(Refused, "base " + hex(base) + " is not listed in " + setup.configFile + " (listed: "
                                         + listed + "); an administrator lists each installed card's base there. "
                                                    "Nothing was granted.");
    }

    const std::string self = system.executablePath();
    if (self.empty())
        return audit.refuse(Refused, "cannot find where the launcher itself is installed; nothing was started.");
    const std::string selfDir = directoryOf(self);

    // The program: one of the card's own beside the launcher, or one the administrator listed.
    std::vector<std::string> programArgs(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (programArgs.empty())
        programArgs.push_back(beside(selfDir, DefaultProgram));
    std::string& program = programArgs.front();
    std::vector<std::string> allowed;
    for (const char* name : CardPrograms) {
        if (program == name)
            program = beside(selfDir, name);
        allowed.push_back(beside(selfDir, name));
    }
    allowed.insert(allowed.end(), config->programs.begin(), config->programs.end());
    const std::string notAllowed = printable(program) + " is not one of the card's programs (kx-enc8-counterdemo "
                                   "or kx-enc8 beside the launcher, or one listed in " + setup.configFile
                                   + "); nothing was granted.";
    if (program.find('/') == std::string::npos)
        return audit.refuse(Refused, notAllowed);
    const std::string programPath = system.canonicalPath(program);
    const int resolveError = errno;
    // Resolved as root, a path the caller named could tell them what exists in folders closed to
    // them: any path but an allowed one gets the same answer, found or not.
    if (programPath.empty() && std::find(allowed.begin(), allowed.end(), program) != allowed.end())
        return audit.refuse(NotStarted, "cannot find " + program + " (" + std::strerror(resolveError)
                                            + "); nothing was granted.");
    if (programPath.empty()
        || std::none_of(allowed.begin(), allowed.end(),
                        [&](const std::string& a) { return system.canonicalPath(a) == programPath; }))
        return audit.refuse(Refused, notAllowed);
    const std::optional<OpenedFile> programFile = system.openFile(programPath, 4);
    if (!programFile) {
        const int error = errno;
        return audit.refuse(NotStarted, "cannot open " + programPath + " (" + std::strerror(error)
                                            + "); nothing was granted.");
    }
    if (const auto fault = unsafe(*programFile, target->uid, true))
        return audit.refuse(Refused, "the program is not safe to start: " + *fault + "; nothing was granted.");
    // It is started from the descriptor that was checked, which only the kernel's ELF loader can do
    // (a script's interpreter would need to open it again by name).
    if (programFile->head != "\x7f" "ELF")
        return audit.refuse(Refused, programPath + " is no ELF program (a script cannot be started from the "
                                                   "checked file); nothing was granted.");

    // The hardware port library beside the launcher: never one from the caller.
    const std::string hardwareDir = beside(selfDir, setup.hardwareDir);
    const std::string libraryPath = system.canonicalPath(hardwareDir + "/" + PortLibrary);
    std::optional<OpenedFile> library = libraryPath.empty() ? std::nullopt : system.openFile(libraryPath, 0);
    if (!library) {
        const int error = errno;
        return audit.refuse(Refused, std::string("the hardware port library ") + PortLibrary + " is not in "
                                         + hardwareDir + " (" + std::strerror(error) + "); nothing was granted.");
    }
    system.closeFile(library->handle);
    if (const auto fault = unsafe(*library, target->uid, true))
        return audit.refuse(Refused, "the hardware port library is not safe to load: " + *fault
                                         + "; nothing was granted.");

    // Learnt while the invoking session can still be read.
    const std::vector<std::string> programEnv =
        programEnvironment(environment, target->parentSpeaksForUser ? system.parentEnvironment() : std::vector<std::string>{},
                           system, *target, directoryOf(libraryPath), base);

    // Without CAP_SYS_RAWIO the kernel's answer could be about the kernel rather than the missing
    // privilege; the user needs to hear the remedy that applies to the launcher first.
    const std::optional<Holdings> before = system.holdings();
    const bool mayGrant = before && ((before->effective >> RawIoCapability) & 1);
    int error = EPERM;
    if (mayGrant) {
        // Port rights the caller already held would pass on with the grant. Without port access
        // in the kernel (ENOSYS) there are none to give up.
        if ((system.iopl(0) != 0 && errno != ENOSYS) || (system.ioperm(0, AllPorts, 0) != 0 && errno != ENOSYS))
            return audit.refuse(Refused, std::string("could not give up the I/O ports held before (")
                                             + std::strerror(errno) + "); nothing was granted.");
        error = system.ioperm(base, kxenc8::PortCount, 1) == 0 ? 0 : errno;
    }
    if (error == ENOSYS)
        return audit.refuse(Refused, "this kernel gives programs no access to I/O ports (built without "
                                     "CONFIG_X86_IOPL_IOPERM); use a kernel that has it.");
    if (error == EPERM)
        return audit.refuse(Refused, "no permission to use " + portsText(base) + " (" + std::strerror(error)
                                         + "); start it through sudo or pkexec, e.g. sudo kx-enc8-ports --base "
                                         + hex(base) + ".");
    if (error != 0)
        return audit.refuse(Refused, "cannot use " + portsText(base) + " (" + std::strerror(error) + ").");

    if (!dropRights(*target, system, audit) || !rightsGone(*target, system, audit))
        return Refused;

    // pkexec leaves the program in root's home, which the user may not enter: start it in the
    // user's own. sudo keeps the caller's folder, where relative names in ARGS were meant.
    if (std::strcmp(target->route, "pkexec") == 0
        && (!target->account || system.changeDirectory(target->account->home) != 0))
        system.changeDirectory("/");

    audit.grant("granted " + portsText(base) + " to " + audit.who + " for " + programPath + ".");
    // Nothing of the caller's process reaches the program but descriptors 0 to 2.
    if (system.closeDescriptorsAbove2(programFile->handle) != 0 || system.resetSignals() != 0)
        return audit.refuse(NotStarted, std::string("could not clean up the process for the program (")
                                            + std::strerror(errno) + "); the program was not started.");
    system.setUmask(ProgramUmask);
    if (system.execute(programFile->handle, programArgs, programEnv) == 0)
        return 0;
    const int startError = errno;
    return audit.refuse(NotStarted, "cannot start " + programPath + " (" + std::strerror(startError) + ").");
}

} // namespace kxports
