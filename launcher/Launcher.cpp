#include "Launcher.h"

#include <linux/capability.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "CardLock.h"
#include "KxEnc8Card.h"
#include "KxEnc8Version.h"
#include "PcDevices.h"
#include "PlainText.h"
#include "PortWindow.h"
#include "PortsRefusal.h"

namespace kxports {

namespace {

constexpr int RawIoCapability = CAP_SYS_RAWIO;
// The PC's own devices (DMA and interrupt controllers, timer, keyboard controller, ...): never
// granted, whatever the configuration lists.
constexpr unsigned SystemPortsEnd = 0x100;
constexpr unsigned AllPorts = 0x10000;
// The card's programs, in the programs' folder: CounterDemo (the default) and the tool.
constexpr const char* DefaultProgram = "kx-enc8-counterdemo";
constexpr const char* ToolProgram = "kx-enc8";
const char* const CardPrograms[] = {DefaultProgram, ToolProgram};
constexpr const char* PortLibrary = "libtavix32.so.1";
constexpr mode_t ProgramUmask = 022;
// The program's PATH: the caller's is not trusted.
constexpr const char* SafePath = "/usr/local/bin:/usr/bin:/bin";

// Exit statuses: bad arguments, refused or failed, program not startable (as a shell says).
constexpr int UsageError = 2;
constexpr int Refused = 1;
constexpr int NotStarted = 127;

// Variables of the user's session that the program needs and sudo or pkexec may have removed.
// The display, its cookie file and the compositor's socket are the caller's to choose: a
// window is shown where they say, which is theirs to say.
const char* const sessionVariables[] = {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY",
                                        "XDG_RUNTIME_DIR"};
// Further variables kept when the launcher was given them, each only in the form that names no
// file or socket of the caller's choosing (see keptValue): names of things the system keeps.
const char* const keptVariables[] = {"XDG_SESSION_TYPE",
                                     "XDG_CURRENT_DESKTOP",
                                     "DBUS_SESSION_BUS_ADDRESS",
                                     "QT_QPA_PLATFORM",
                                     "LANG",
                                     "LANGUAGE",
                                     "TERM",
                                     "TZ"};

// Whether a kept variable's value may pass: a locale or terminal name with a slash is a path to
// files the C library or curses would read in its place, a time zone that starts with one (or
// climbs out of the zone folder) names a file of the caller's, and only the session bus in the
// user's own runtime folder is theirs for sure.
bool keptValue(const std::string& name, const std::string& value, const std::string& runtimeDir)
{
    if (name == "DBUS_SESSION_BUS_ADDRESS")
        return !runtimeDir.empty() && value == "unix:path=" + runtimeDir + "/bus";
    if (name == "TZ") {
        const std::string zone = value.compare(0, 1, ":") == 0 ? value.substr(1) : value;
        return zone.compare(0, 1, "/") != 0 && zone.find("..") == std::string::npos;
    }
    if (name == "LANG" || name == "LANGUAGE" || name == "TERM" || name.compare(0, 3, "LC_") == 0)
        return value.find('/') == std::string::npos;
    return true;
}

// ---- Refusals: every text the launcher refuses with, in one table. {0}, {1}, ... are filled in.

enum class Why
{
    BaseNeeded,
    UnknownOption,
    NotABase,
    ListAlone,
    CoreDumps,
    Unprivileged,
    BothIds,
    NoInvoker,
    NotAUserId,
    ByRoot,
    PkexecParent,
    SudoInvoker,
    SudoUser,
    NotAGroupId,
    NotUsersGroup,
    NoAccount,
    GroupRoot,
    Configuration,
    // What is wrong with a file (the configuration, the program, the library), and with a line
    // of the configuration: the {0} of the refusals above, and what --list reports.
    NotARegularFile,
    NotAFolder,
    NotRootsOwn,
    NotRootsOrUsers,
    WritableByOthers,
    ConfigUnreadable,
    ConfigUnsafe,
    ConfigTooLong,
    ConfigLineShape,
    ConfigNotABase,
    ConfigWordApplies,
    ConfigNotAbsolute,
    ConfigControl,
    ConfigUnknownSetting,
    ConfigNoBase,
    SystemPorts,
    NotListed,
    Overlap,
    NoSelf,
    NotAProgram,
    ProgramMissing,
    ProgramUnopened,
    ProgramUnsafe,
    NotElf,
    NoLibrary,
    LibraryUnsafe,
    NoLock,
    HeldBefore,
    NoKernelPorts,
    NoPermission,
    CannotUse,
    GiveUp,
    Bounding,
    StillUnknown,
    StillUser,
    StillGroup,
    StillGroups,
    StillCapability,
    StillMayGain,
    StillRoot,
    CleanUp,
    NotStartedWhy,
};

struct RefusalText
{
    Why why;
    int status;
    std::string text;
};

// The launcher reads and writes bases and ports in plain hexadecimal, as its usage says.
constexpr kxenc8::BaseNotation Notation = kxenc8::BaseNotation::PlainHex;

const RefusalText refusalTexts[] = {
    {Why::BaseNeeded, UsageError, "--base needs a hexadecimal base address, e.g. --base 300."},
    {Why::UnknownOption, UsageError, "unknown option {0} (see kx-enc8-ports --help)."},
    {Why::NotABase, UsageError, kxenc8::baseRefusal("\"{0}\"", Notation) + "."},
    {Why::ListAlone, UsageError,
     "--list starts no program; give it alone (see kx-enc8-ports --help)."},
    {Why::CoreDumps, Refused, "could not turn core dumps off ({0}); nothing was granted."},
    {Why::Unprivileged, Refused,
     "granting a card's I/O ports takes root's rights, which this launcher was started without; "
     "start it through sudo or pkexec, e.g. sudo kx-enc8-ports{0} (kx-enc8-ports --list shows the "
     "listed cards)."},
    {Why::BothIds, Refused,
     "both SUDO_UID and PKEXEC_UID are set, so the invoking user is not certain; start it through "
     "one of sudo or pkexec only. Nothing was granted."},
    {Why::NoInvoker, Refused,
     "refusing to run the program as root: no invoking user to return to (start it with sudo or "
     "pkexec from the user's session)."},
    {Why::NotAUserId, Refused, "{0}=\"{1}\" is not a user id; nothing was started."},
    {Why::ByRoot, Refused,
     "refusing to run the program as root: it was started by root itself (start it with sudo or "
     "pkexec as the user who runs the program)."},
    {Why::PkexecParent, Refused,
     "PKEXEC_UID={0} but the process that started the launcher {1}; nothing was granted."},
    {Why::SudoInvoker, Refused,
     "SUDO_UID={0} but sudo was started by {1}: the variable was set by hand, which a sudo rule "
     "with SETENV allows (never give kx-enc8-ports SETENV); nothing was granted."},
    {Why::SudoUser, Refused,
     "SUDO_USER=\"{0}\" is not the account of SUDO_UID={1} ({2}); nothing was granted."},
    {Why::NotAGroupId, Refused, "SUDO_GID=\"{0}\" is not a group id; nothing was started."},
    {Why::NotUsersGroup, Refused,
     "SUDO_GID={0} is neither the primary group of {1} nor one of their groups; nothing was "
     "granted."},
    {Why::NoAccount, Refused,
     "user id {0} has no account and no group was given; nothing was started."},
    {Why::GroupRoot, Refused,
     "refusing to run the program in group root (gid 0); nothing was started."},
    {Why::Configuration, Refused, "the configuration {0} {1}; nothing was granted."},
    {Why::NotARegularFile, Refused, "{0} is not a regular file"},
    {Why::NotAFolder, Refused, "{0} is not a folder"},
    {Why::NotRootsOwn, Refused, "{0} belongs to uid {1}, not to root"},
    {Why::NotRootsOrUsers, Refused, "{0} belongs to uid {1}, not to root or uid {2}"},
    {Why::WritableByOthers, Refused, "{0} is writable by group or others"},
    {Why::ConfigUnreadable, Refused, "cannot be read ({0})"},
    {Why::ConfigUnsafe, Refused, "is not safe: {0}"},
    {Why::ConfigTooLong, Refused, "is longer than {0} bytes"},
    {Why::ConfigLineShape, Refused, "line {0}: expected \"base HEX\" or \"program /PATH\""},
    {Why::ConfigNotABase, Refused, "line {0}: " + kxenc8::baseRefusal("\"{1}\"", Notation)},
    {Why::ConfigWordApplies, Refused,
     "line {0}: \"{1}\" does not apply to base {2} (its window reaches no device that needs it)"},
    {Why::ConfigNotAbsolute, Refused, "line {0}: \"{1}\" is not an absolute path"},
    {Why::ConfigControl, Refused, "line {0}: \"{1}\" holds a control character"},
    {Why::ConfigUnknownSetting, Refused, "line {0}: unknown setting \"{1}\""},
    {Why::ConfigNoBase, Refused, "lists no base address"},
    {Why::SystemPorts, Refused,
     "{0} touch the PC's own devices at 0x000-0x0FF and are never granted; nothing was granted."},
    {Why::NotListed, Refused,
     "base {0} is not listed in {1} (listed: {2}); an administrator lists each installed card's "
     "base there. Nothing was granted."},
    {Why::Overlap, Refused,
     "{0} overlap {1}; list it as \"base {2} {3}\" in {4} only if the card really sits there and "
     "that device does not. Nothing was granted."},
    {Why::NoSelf, Refused,
     "cannot find where the launcher itself is installed; nothing was started."},
    {Why::NotAProgram, Refused,
     "{0} is not one of the card's programs ({3} or {4} in {1}, or one listed in {2}); "
     "nothing was granted."},
    {Why::ProgramMissing, NotStarted, "cannot find {0} ({1}); nothing was granted."},
    {Why::ProgramUnopened, NotStarted, "cannot open {0} ({1}); nothing was granted."},
    {Why::ProgramUnsafe, Refused, "the program is not safe to start: {0}; nothing was granted."},
    {Why::NotElf, Refused,
     "{0} is no ELF program (a script cannot be started from the checked file); nothing was "
     "granted."},
    {Why::NoLibrary, Refused,
     "the hardware port library libtavix32.so.1 is not in {0} ({1}); nothing was granted."},
    {Why::LibraryUnsafe, Refused,
     "the hardware port library is not safe to load: {0}; nothing was granted."},
    {Why::NoLock, Refused,
     "could not open the card's lock for base {0}: {1} ({2}); nothing was granted."},
    {Why::HeldBefore, Refused,
     "could not give up the I/O ports held before ({0}); nothing was granted."},
    {Why::NoKernelPorts, Refused,
     "this kernel gives programs no access to I/O ports (built without CONFIG_X86_IOPL_IOPERM); "
     "use a kernel that has it."},
    {Why::NoPermission, Refused,
     "no permission to use {0} ({1}); start it through sudo or pkexec, e.g. sudo kx-enc8-ports "
     "--base {2}."},
    {Why::CannotUse, Refused, "cannot use {0} ({1})."},
    {Why::GiveUp, Refused, "could not give up {0} ({1}); the program was not started."},
    {Why::Bounding, Refused,
     "could not give up the capability bounding set ({0}); the program was not started. Start the "
     "launcher with sudo or pkexec, or give it the file capabilities "
     "cap_sys_rawio,cap_setpcap=ep."},
    // What the kernel's account of the process still shows after the drop.
    {Why::StillUnknown, Refused,
     "unknown rights (the process status cannot be read) are still held after giving it up; the "
     "program was not started."},
    {Why::StillUser, Refused,
     "another user id is still held after giving it up; the program was not started."},
    {Why::StillGroup, Refused,
     "another group id is still held after giving it up; the program was not started."},
    {Why::StillGroups, Refused,
     "another supplementary group is still held after giving it up; the program was not started."},
    {Why::StillCapability, Refused,
     "a capability is still held after giving it up; the program was not started."},
    {Why::StillMayGain, Refused,
     "the right to gain privileges (no_new_privs unset) is still held after giving it up; the "
     "program was not started."},
    {Why::StillRoot, Refused,
     "the right to become root is still held after giving it up; the program was not started."},
    {Why::CleanUp, NotStarted,
     "could not clean up the process for the program ({0}); the program was not started."},
    {Why::NotStartedWhy, NotStarted, "cannot start {0} ({1})."},
};

// A refusal: which text, and what fills it in.
struct Refusal
{
    Why why;
    std::vector<std::string> values;
};

Refusal refusal(Why why, std::vector<std::string> values = {})
{
    return {why, std::move(values)};
}

const RefusalText& textOf(Why why)
{
    return *std::find_if(std::begin(refusalTexts), std::end(refusalTexts),
                         [&](const RefusalText& t) { return t.why == why; });
}

std::string fill(const Refusal& r)
{
    std::string result;
    for (const char* p = textOf(r.why).text.c_str(); *p; ++p) {
        if (p[0] == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}') {
            const auto index = static_cast<std::size_t>(p[1] - '0');
            if (index < r.values.size())
                result += r.values[index];
            p += 2;
        } else {
            result += *p;
        }
    }
    return result;
}

// What a step decides: nothing (go on), a refusal, or an end without one (help, version).
struct Decision
{
    std::optional<Refusal> refused;
    std::optional<int> finished;
};
const Decision goOn{};
Decision deny(Why why, std::vector<std::string> values = {})
{
    return {refusal(why, std::move(values)), {}};
}

std::string hex(unsigned value)
{
    return kxenc8::addressText(value, Notation);
}

std::string portRange(unsigned first, unsigned last)
{
    return "0x" + hex(first) + "-0x" + hex(last);
}
std::string portsText(unsigned first, unsigned last)
{
    return "I/O ports " + portRange(first, last);
}
std::string portsText(unsigned base)
{
    return portsText(base, base + kxenc8::LastPortOffset);
}

std::string errorText(int error)
{
    return std::strerror(error);
}

std::string usage()
{
    return std::string("usage: kx-enc8-ports [--base HEX] [--] [PROGRAM [ARGS...]]\n"
                       "       kx-enc8-ports --list | --help | --version\n"
                       "Grants the I/O ports base..base+") +
           hex(kxenc8::LastPortOffset) +
           " of a KX-ENC8 card listed in the launcher's configuration\n"
           "(the first listed base by default), gives up every other right, and runs PROGRAM as "
           "the user\n"
           "who started it through sudo or pkexec, on the hardware port library. PROGRAM is\n" +
           DefaultProgram + " (the default) or " + ToolProgram +
           " installed with this launcher, or a program the\n"
           "configuration lists. --list prints the listed bases, what their ports overlap and the "
           "programs\n"
           "that may be run; it needs no privilege but reading the configuration.\n";
}

std::optional<std::string> lookup(const std::vector<std::string>& environment,
                                  const std::string& name)
{
    for (const std::string& entry : environment)
        if (entry.size() > name.size() && entry[name.size()] == '=' &&
            entry.compare(0, name.size(), name) == 0)
            return entry.substr(name.size() + 1);
    return std::nullopt;
}

std::string directoryOf(const std::string& path)
{
    return std::filesystem::path(path).parent_path().string();
}

// `relative` in `directory`; an absolute `relative` stands for itself.
std::string beside(const std::string& directory, const std::string& relative)
{
    return (std::filesystem::path(directory) / relative).lexically_normal().string();
}

// ---- The audit trail: every refusal and every grant, one line in the log, then the same line
// on standard error (which the caller may have made unwritable: the log comes first).

class Audit
{
public:
    Audit(System& system, std::ostream& err) : m_system(system), m_err(err) {}

    std::string who = "an unknown user";

    int refuse(const Refusal& r)
    {
        write("refused " + who + ": ", plain(fill(r)));
        return textOf(r.why).status;
    }

    void grant(const std::string& text) { write("", plain(text)); }

private:
    System& m_system;
    std::ostream& m_err;

    void write(const std::string& prefix, const std::string& line)
    {
        m_system.log(prefix + line);
        std::string note;
        if (const int error = m_system.logError())
            note = " [the audit line was not written to " + plain(m_system.logPlace()) + ": " +
                   errorText(error) + "]";
        m_err << "kx-enc8-ports: " << line << note << "\n" << std::flush;
    }
};

// ---- The launch, as the steps decide it.

enum class Route
{
    FileCapability,
    Sudo,
    Pkexec
};

const char* routeName(Route route)
{
    switch (route) {
    case Route::Sudo:
        return "sudo";
    case Route::Pkexec:
        return "pkexec";
    case Route::FileCapability:
        break;
    }
    return "a file capability";
}

struct Launch
{
    Launch(const std::vector<std::string>& args, const std::vector<std::string>& environment,
           const Setup& setup, System& system, std::ostream& out, Audit& audit)
        : args(args), environment(environment), setup(setup), system(system), out(out), audit(audit)
    {
    }

    // Given.
    const std::vector<std::string>& args;
    const std::vector<std::string>& environment;
    const Setup& setup;
    System& system;
    std::ostream& out;
    Audit& audit;

    // Decided, step by step.
    std::optional<unsigned> chosenBase;
    std::size_t programIndex = 0; // where PROGRAM starts in args
    std::optional<ParentProcess> parent;
    Route route = Route::FileCapability;
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;
    bool setGroups = false; // only root may set them; otherwise they are already the caller's
    std::optional<Account> account;
    bool parentSpeaksForUser = false; // the parent's environment may fill in the session
    PortsConfiguration config;
    unsigned base = 0;
    std::string overlapNote; // in the grant line, when the configuration allowed an overlap
    std::string selfDir, programDir;
    std::vector<std::string> programArgs;
    std::string programPath;
    std::optional<OpenedFile> programFile;
    std::string libraryDir;
    std::vector<std::string> programEnv;
    int lockHandle = -1;     // the card's lock, opened as root for the program
    bool listOnly = false;   // --list: print the configuration, grant nothing
    std::string listedFault; // why the launcher would refuse the file, shown by --list

    // Under a file capability the caller's own files count for nothing: everything the launcher
    // trusts must be root's.
    std::optional<uid_t> alsoTrusted() const
    {
        return route == Route::FileCapability ? std::nullopt : std::optional<uid_t>(uid);
    }
};

std::string describe(const Launch& l)
{
    std::string name = l.account ? l.account->name + " (uid " + std::to_string(l.uid) + ")"
                                 : "uid " + std::to_string(l.uid);
    return name + " through " + routeName(l.route);
}

// Why a file may not be trusted, if it may not: every folder above it and the file itself must
// belong to root or to `alsoTrusted` (the file to root alone unless `userMayOwnFile`), and none
// may be writable by group or others. A folder that only root owns and that has the sticky bit
// (/tmp) is the exception: nobody but an entry's owner can rename or remove that entry, and the
// entry is checked itself.
std::optional<std::string> unsafe(const OpenedFile& file, std::optional<uid_t> alsoTrusted,
                                  bool userMayOwnFile)
{
    for (std::size_t i = 0; i < file.chain.size(); ++i) {
        const auto& [path, status] = file.chain[i];
        const bool last = i + 1 == file.chain.size();
        if (last ? !S_ISREG(status.mode) : !S_ISDIR(status.mode))
            return fill(refusal(last ? Why::NotARegularFile : Why::NotAFolder, {path}));
        const bool userMayOwn = alsoTrusted && (!last || userMayOwnFile);
        if (status.owner != 0 && !(userMayOwn && status.owner == *alsoTrusted))
            return userMayOwn
                       ? fill(refusal(Why::NotRootsOrUsers, {path, std::to_string(status.owner),
                                                             std::to_string(*alsoTrusted)}))
                       : fill(refusal(Why::NotRootsOwn, {path, std::to_string(status.owner)}));
        if (status.mode & (S_IWGRP | S_IWOTH)) {
            if (!last && (status.mode & S_ISVTX) && status.owner == 0)
                continue;
            return fill(refusal(Why::WritableByOthers, {path}));
        }
    }
    return std::nullopt;
}

// Step: the arguments. Help and version need no privilege and are not refusals.
Decision readArguments(Launch& l)
{
    std::size_t i = 0;
    for (; i < l.args.size(); ++i) {
        const std::string& arg = l.args[i];
        if (arg == "--") {
            ++i;
            break;
        }
        if (arg == "-h" || arg == "--help") {
            l.out << usage();
            return {{}, 0};
        }
        if (arg == "--version") {
            l.out << "kx-enc8-ports " << KXENC8_VERSION << "\n";
            return {{}, 0};
        }
        if (arg == "--list") {
            l.listOnly = true;
            continue;
        }
        std::optional<std::string> value;
        if (arg == "--base") {
            if (i + 1 == l.args.size())
                return deny(Why::BaseNeeded);
            value = l.args[++i];
        } else if (arg.compare(0, 7, "--base=") == 0) {
            value = arg.substr(7);
        } else if (!arg.empty() && arg[0] == '-') {
            return deny(Why::UnknownOption, {cut(arg)});
        } else {
            break;
        }
        const auto parsed = parseBase(*value);
        if (!parsed || !kxenc8::isSettableBase(*parsed))
            return deny(Why::NotABase, {cut(*value)});
        l.chosenBase = *parsed;
    }
    l.programIndex = i;
    if (l.listOnly && (i < l.args.size() || l.chosenBase))
        return deny(Why::ListAlone);
    return goOn;
}

// Step: nothing of the privileged process may end up in a core file, nor be read by the caller
// through ptrace, from here on.
Decision turnOffCoreDumps(Launch& l)
{
    if (l.system.disableCoreDumps() != 0)
        return deny(Why::CoreDumps, {errorText(errno)});
    return goOn;
}

// Step: the caller. The variables of sudo and pkexec count only when the launcher really runs as
// root: a user starting it with a file capability could write any of them.
Decision identifyCaller(Launch& l)
{
    System& system = l.system;
    if (l.listOnly)
        return goOn; // reads the configuration as whoever asks, and grants nothing
    l.parent = system.parentProcess();
    const uid_t realUid = system.realUid();
    if (realUid != 0) {
        // Neither root nor the file capability: nothing below could be granted, and the user
        // needs to hear how to start it, not what the launcher would trust.
        const std::optional<Holdings> held = system.holdings();
        if (!held || !((held->effective >> RawIoCapability) & 1))
            return deny(Why::Unprivileged,
                        {l.chosenBase ? " --base " + hex(*l.chosenBase) : std::string()});
        l.route = Route::FileCapability;
        l.uid = realUid;
        l.gid = system.realGid();
        l.groups = system.currentGroups();
        l.account = system.account(realUid);
        l.parentSpeaksForUser = l.parent && l.parent->uid == realUid;
        l.audit.who = describe(l);
        return goOn;
    }

    const std::optional<std::string> pkexecUid = lookup(l.environment, "PKEXEC_UID");
    const std::optional<std::string> sudoUid = lookup(l.environment, "SUDO_UID");
    l.audit.who = "root";
    // Either could have been passed through the other (sudo -E, pkexec's caller): no guess at
    // which one is the real caller.
    if (pkexecUid && sudoUid)
        return deny(Why::BothIds);
    if (!pkexecUid && !sudoUid)
        return deny(Why::NoInvoker);
    l.route = pkexecUid ? Route::Pkexec : Route::Sudo;
    const char* from = pkexecUid ? "PKEXEC_UID" : "SUDO_UID";
    const std::string& uidText = pkexecUid ? *pkexecUid : *sudoUid;
    const auto uid = parseId(uidText);
    if (!uid)
        return deny(Why::NotAUserId, {from, cut(uidText)});
    if (*uid == 0)
        return deny(Why::ByRoot);
    l.uid = static_cast<uid_t>(*uid);
    l.account = system.account(l.uid);
    l.audit.who = describe(l);

    if (l.route == Route::Pkexec) {
        // pkexec becomes the launcher in its caller's place, so the parent is the caller's own
        // process. Another owner means PKEXEC_UID did not come from pkexec.
        if (!l.parent || l.parent->uid != l.uid)
            return deny(Why::PkexecParent,
                        {uidText, l.parent ? "belongs to uid " + std::to_string(l.parent->uid)
                                           : std::string("cannot be read")});
        l.parentSpeaksForUser = true;
    } else {
        // A sudo rule with SETENV lets its caller set SUDO_UID to anyone: the user above sudo's
        // own processes must be the one it names.
        const std::optional<uid_t> invoker = system.sudoInvoker();
        if (!invoker || *invoker != l.uid)
            return deny(Why::SudoInvoker,
                        {uidText, invoker ? "uid " + std::to_string(*invoker)
                                          : std::string("a process that cannot be read")});
        // sudo's own environment is the user's as they started sudo.
        l.parentSpeaksForUser =
            l.parent && (l.parent->uid == l.uid || (l.parent->uid == 0 && l.parent->isSudo));
        // sudo sets SUDO_USER to the same account as SUDO_UID: anything else did not come from it.
        if (const auto sudoUser = lookup(l.environment, "SUDO_USER");
            sudoUser && (!l.account || l.account->name != *sudoUser))
            return deny(Why::SudoUser, {cut(*sudoUser), uidText,
                                        l.account ? "that is " + l.account->name
                                                  : std::string("which has no account")});
    }

    const std::optional<std::string> gidText =
        l.route == Route::Pkexec ? std::nullopt : lookup(l.environment, "SUDO_GID");
    if (gidText) {
        const auto gid = parseId(*gidText);
        if (!gid)
            return deny(Why::NotAGroupId, {cut(*gidText)});
        l.gid = static_cast<gid_t>(*gid);
        if (l.gid == 0)
            return deny(Why::GroupRoot);
        // Only a group the account has: its primary one or one it belongs to.
        if (l.account && l.gid != l.account->gid) {
            const std::vector<gid_t> own = system.accountGroups(l.account->name, l.account->gid);
            if (std::find(own.begin(), own.end(), l.gid) == own.end())
                return deny(Why::NotUsersGroup, {*gidText, l.account->name});
        }
    } else if (l.account) {
        l.gid = l.account->gid;
    } else {
        return deny(Why::NoAccount, {std::to_string(l.uid)});
    }
    if (l.gid == 0)
        return deny(Why::GroupRoot);
    // The user's own groups, never root's; without an account, the one group alone.
    l.groups = l.account ? system.accountGroups(l.account->name, l.gid) : std::vector<gid_t>{l.gid};
    l.setGroups = true;
    return goOn;
}

// Step: the configuration, checked as it is opened.
Decision readConfiguration(Launch& l)
{
    const std::string& path = l.setup.configFile;
    auto refuse = [&](Why why, std::vector<std::string> values) {
        return deny(Why::Configuration, {path, fill(refusal(why, std::move(values)))});
    };
    const std::string canonical = l.system.canonicalPath(path);
    std::optional<OpenedFile> file =
        canonical.empty() ? std::nullopt : l.system.openFile(canonical, ConfigLimit + 1);
    if (!file)
        return refuse(Why::ConfigUnreadable, {errorText(errno)});
    l.system.closeFile(file->handle);
    // Under sudo a build tree's own file, owned by its builder, is accepted; under a file
    // capability the user could write any base in it.
    // --list holds the file to the strictest rule (a file capability's) and says, not refuses.
    if (const auto fault = unsafe(*file, l.alsoTrusted(), l.route != Route::FileCapability)) {
        if (!l.listOnly)
            return refuse(Why::ConfigUnsafe, {*fault});
        l.listedFault = *fault;
    }
    ParsedConfiguration parsed = parseConfiguration(file->head);
    if (!parsed.configuration)
        return deny(Why::Configuration, {path, parsed.fault});
    l.config = std::move(*parsed.configuration);
    return goOn;
}

// Step: the base, listed and clear of the PC's own devices, or of those its line names.
Decision chooseBase(Launch& l)
{
    l.base = l.chosenBase.value_or(l.config.bases.front().base);
    if (l.base < SystemPortsEnd)
        return deny(Why::SystemPorts, {portsText(l.base)});
    const auto listed = std::find_if(l.config.bases.begin(), l.config.bases.end(),
                                     [&](const ListedBase& b) { return b.base == l.base; });
    if (listed == l.config.bases.end()) {
        std::string names;
        for (const ListedBase& b : l.config.bases)
            names += (names.empty() ? "" : ", ") + hex(b.base);
        return deny(Why::NotListed, {hex(l.base), l.setup.configFile, names});
    }
    for (const FixedDevice& device : overlaps(l.base)) {
        if (!device.keyword)
            continue;
        const std::string at =
            device.name + std::string(" at ") + portRange(device.first, device.last);
        if (!listed->words.count(device.keyword))
            return deny(Why::Overlap,
                        {portsText(l.base), at, hex(l.base), device.keyword, l.setup.configFile});
        l.overlapNote += (l.overlapNote.empty() ? ", which overlap " : " and ") + at;
    }
    if (!l.overlapNote.empty())
        l.overlapNote += " as the configuration allows,";
    return goOn;
}

// The card's programs' folder. The installed launcher names its folders by absolute paths;
// only the build tree's works them out from where it is.
Decision findProgramFolder(Launch& l)
{
    if (l.setup.programDir.empty() || l.setup.hardwareDir.empty() ||
        l.setup.hardwareDir[0] != '/') {
        const std::string self = l.system.executablePath();
        if (self.empty())
            return deny(Why::NoSelf);
        l.selfDir = directoryOf(self);
    }
    l.programDir = l.setup.programDir.empty() ? l.selfDir : l.setup.programDir;
    return goOn;
}

// Step (--list only): what the configuration allows, as the launcher reads it, and nothing
// granted.
Decision listConfiguration(Launch& l)
{
    if (!l.listOnly)
        return goOn;
    if (const Decision d = findProgramFolder(l); d.refused)
        return d;
    std::ostream& out = l.out;
    out << plain(l.setup.configFile) << " lists:\n";
    bool first = true;
    for (const ListedBase& listed : l.config.bases) {
        std::string line = "  base " + hex(listed.base);
        for (const std::string& word : listed.words)
            line += " " + word;
        line += (first ? " (the default): " : ": ") + portsText(listed.base);
        first = false;
        if (listed.base < SystemPortsEnd) {
            out << line << ", never granted: they touch the PC's own devices at 0x000-0x0FF\n";
            continue;
        }
        std::string missing;
        const std::vector<FixedDevice> reached = overlaps(listed.base);
        for (std::size_t i = 0; i < reached.size(); ++i) {
            const FixedDevice& device = reached[i];
            line += std::string(i == 0 ? ", which overlap " : ", ") + device.name + " (" +
                    hex(device.first) +
                    (device.first == device.last ? "" : "-" + hex(device.last)) + ")";
            if (device.keyword && !listed.words.count(device.keyword) &&
                missing.find(device.keyword) == std::string::npos)
                missing += std::string(missing.empty() ? "" : " ") + device.keyword;
        }
        if (!missing.empty())
            line += "; not granted until its line also says " + missing;
        out << line << "\n";
    }
    out << "  program " << plain(beside(l.programDir, DefaultProgram))
        << " (the card's own, the default)\n"
        << "  program " << plain(beside(l.programDir, ToolProgram)) << " (the card's own)\n";
    for (const std::string& program : l.config.programs)
        out << "  program " << plain(program) << "\n";
    if (!l.listedFault.empty())
        out << "Started with a file capability, the launcher refuses this file: "
            << plain(l.listedFault)
            << " (sudo and pkexec also accept the invoking user's own files).\n";
    return {{}, 0};
}

// Step: the program, one of the card's own or one the administrator listed, opened as checked.
Decision chooseProgram(Launch& l)
{
    System& system = l.system;
    if (const Decision d = findProgramFolder(l); d.refused)
        return d;

    l.programArgs.assign(l.args.begin() + static_cast<std::ptrdiff_t>(l.programIndex),
                         l.args.end());
    if (l.programArgs.empty())
        l.programArgs.push_back(beside(l.programDir, DefaultProgram));
    std::string& program = l.programArgs.front();
    std::vector<std::string> allowed;
    for (const char* name : CardPrograms) {
        if (program == name)
            program = beside(l.programDir, name);
        allowed.push_back(beside(l.programDir, name));
    }
    allowed.insert(allowed.end(), l.config.programs.begin(), l.config.programs.end());
    const Decision notAllowed =
        deny(Why::NotAProgram,
             {cut(program), l.programDir, l.setup.configFile, DefaultProgram, ToolProgram});
    if (program.find('/') == std::string::npos)
        return notAllowed;
    // Resolved as root, a path the caller named (`/root/x/../../usr/bin/kx-enc8`) would tell them
    // what exists in folders closed to them: it is resolved as the caller, and any path but an
    // allowed one gets the same answer, found or not.
    l.programPath = system.callersCanonicalPath(program, l.uid, l.gid, l.groups);
    const int resolveError = errno;
    if (l.programPath.empty() &&
        std::find(allowed.begin(), allowed.end(), program) != allowed.end())
        return deny(Why::ProgramMissing, {program, errorText(resolveError)});
    if (l.programPath.empty() ||
        std::none_of(allowed.begin(), allowed.end(), [&](const std::string& a) {
            return system.canonicalPath(a) == l.programPath;
        }))
        return notAllowed;
    l.programFile = system.openFile(l.programPath, 4);
    if (!l.programFile)
        return deny(Why::ProgramUnopened, {l.programPath, errorText(errno)});
    if (const auto fault = unsafe(*l.programFile, l.alsoTrusted(), true))
        return deny(Why::ProgramUnsafe, {*fault});
    // It is started from the descriptor that was checked, which only the kernel's ELF loader can
    // do (a script's interpreter would need to open it again by name).
    if (l.programFile->head != "\x7f"
                               "ELF")
        return deny(Why::NotElf, {l.programPath});
    return goOn;
}

// The program's environment, built afresh: nothing of the caller's reaches it unless named here.
std::vector<std::string> programEnvironment(const Launch& l, const std::vector<std::string>& parent)
{
    std::vector<std::string> result;
    auto add = [&](const std::string& name, const std::string& value) {
        result.push_back(name + "=" + value);
    };

    for (const char* name : sessionVariables) {
        std::optional<std::string> value = lookup(l.environment, name);
        if (!value && std::strcmp(name, "XDG_RUNTIME_DIR") != 0)
            value = lookup(parent, name); // the invoking session's own value
        if (std::strcmp(name, "XDG_RUNTIME_DIR") == 0) {
            // A runtime folder that is not the user's own would hand the program someone else's
            // sockets: only the user's private folder is passed on.
            if (!value)
                value = "/run/user/" + std::to_string(l.uid);
            if (!l.system.privateDirectoryOf(*value, l.uid))
                value.reset();
        }
        if (value && !value->empty())
            add(name, *value);
    }
    const std::string runtimeDir = lookup(result, "XDG_RUNTIME_DIR").value_or("");
    for (const char* name : keptVariables)
        if (auto value = lookup(l.environment, name); value && keptValue(name, *value, runtimeDir))
            add(name, *value);
    for (const std::string& entry : l.environment) {
        const auto eq = entry.find('=');
        if (entry.compare(0, 3, "LC_") == 0 && eq != std::string::npos &&
            keptValue(entry.substr(0, eq), entry.substr(eq + 1), runtimeDir))
            result.push_back(entry);
    }

    if (l.account) {
        add("HOME", l.account->home);
        add("USER", l.account->name);
        add("LOGNAME", l.account->name);
        add("SHELL", l.account->shell);
    }
    add("PATH", SafePath);
    add("LD_LIBRARY_PATH", l.libraryDir);
    char window[16];
    tavix32::formatPortWindow(l.base, l.base + kxenc8::LastPortOffset, window);
    add(tavix32::PortWindowVariable, window);
    add(tavix32::PortsConfigVariable, l.setup.configFile);
    return result;
}

// Step: the hardware port library, the launcher's own, never one from the caller.
Decision checkLibrary(Launch& l)
{
    const std::string hardwareDir = beside(l.selfDir, l.setup.hardwareDir);
    const std::string libraryPath = l.system.canonicalPath(hardwareDir + "/" + PortLibrary);
    std::optional<OpenedFile> library =
        libraryPath.empty() ? std::nullopt : l.system.openFile(libraryPath, 0);
    if (!library)
        return deny(Why::NoLibrary, {hardwareDir, errorText(errno)});
    l.system.closeFile(library->handle);
    if (const auto fault = unsafe(*library, l.alsoTrusted(), true))
        return deny(Why::LibraryUnsafe, {*fault});
    l.libraryDir = directoryOf(libraryPath);
    return goOn;
}

// Step: the program's environment, learnt while the invoking session can still be read.
Decision buildEnvironment(Launch& l)
{
    l.programEnv = programEnvironment(l, l.parentSpeaksForUser ? l.system.parentEnvironment()
                                                               : std::vector<std::string>{});
    return goOn;
}

// Step: the grant, and the card's lock while root can still make it.
Decision grantPorts(Launch& l)
{
    System& system = l.system;
    // Without CAP_SYS_RAWIO the kernel's answer could be about the kernel rather than the
    // missing privilege; the user needs to hear the remedy that applies to the launcher first.
    const std::optional<Holdings> before = system.holdings();
    const bool mayGrant = before && ((before->effective >> RawIoCapability) & 1);
    int error = EPERM;
    if (mayGrant) {
        // Under sudo and pkexec the program will not be able to open the lock itself (only root
        // and the lock group can): it inherits root's descriptor. Under a file capability the
        // caller is in the group and opens it.
        if (l.route != Route::FileCapability) {
            std::string why;
            l.lockHandle = system.openCardLock(l.base, why);
            if (l.lockHandle < 0)
                return deny(Why::NoLock, {hex(l.base), why, errorText(errno)});
            l.programEnv.push_back(tavix32::HandedLockVariable + std::string("=") +
                                   std::to_string(l.lockHandle));
        }
        // Port rights the caller already held would pass on with the grant. Without port access
        // in the kernel (ENOSYS) there are none to give up.
        if ((system.iopl(0) != 0 && errno != ENOSYS) ||
            (system.ioperm(0, AllPorts, 0) != 0 && errno != ENOSYS))
            return deny(Why::HeldBefore, {errorText(errno)});
        error = system.ioperm(l.base, kxenc8::PortCount, 1) == 0 ? 0 : errno;
    }
    if (error == ENOSYS)
        return deny(Why::NoKernelPorts);
    if (error == EPERM)
        return deny(Why::NoPermission, {portsText(l.base), errorText(error), hex(l.base)});
    if (error != 0)
        return deny(Why::CannotUse, {portsText(l.base), errorText(error)});
    return goOn;
}

// Step: giving up everything but the port rights. Order matters: the groups and the bounding
// set need root's capabilities, which the change of user id then takes away.
Decision dropRights(Launch& l)
{
    System& system = l.system;
    auto gaveUp = [](int result, const char* what) -> std::optional<Decision> {
        if (result == 0)
            return std::nullopt;
        return deny(Why::GiveUp, {what, errorText(errno)});
    };
    if (l.setGroups)
        if (auto d = gaveUp(system.setgroups(l.groups), "root's supplementary groups"))
            return *d;
    if (auto d = gaveUp(system.setresgid(l.gid), "the group id"))
        return *d;
    const int last = system.lastCapability();
    for (int cap = 0; cap <= last; ++cap)
        if (system.dropBounding(cap) != 0)
            return deny(Why::Bounding, {errorText(errno)});
    if (auto d = gaveUp(system.clearAmbient(), "the ambient capabilities"))
        return *d;
    if (auto d = gaveUp(system.setresuid(l.uid), "the user id"))
        return *d;
    if (auto d = gaveUp(system.clearCapabilities(), "the capabilities"))
        return *d;
    if (auto d = gaveUp(system.setNoNewPrivs(), "the right to gain privileges (no_new_privs)"))
        return *d;
    return goOn;
}

// Step: trusting none of the calls above, the kernel's own account must show every right gone.
Decision verifyRights(Launch& l)
{
    const std::optional<Holdings> held = l.system.holdings();
    if (!held)
        return deny(Why::StillUnknown);
    for (int i = 0; i < 4; ++i) {
        if (held->uid[i] != l.uid)
            return deny(Why::StillUser);
        if (held->gid[i] != l.gid)
            return deny(Why::StillGroup);
    }
    if (std::set<gid_t>(held->groups.begin(), held->groups.end()) !=
        std::set<gid_t>(l.groups.begin(), l.groups.end()))
        return deny(Why::StillGroups);
    if (held->effective || held->permitted || held->inheritable || held->ambient || held->bounding)
        return deny(Why::StillCapability);
    if (!held->noNewPrivs)
        return deny(Why::StillMayGain);
    if (l.system.setuid(0) == 0)
        return deny(Why::StillRoot);
    return goOn;
}

// Step: pkexec leaves the program in root's home, which the user may not enter: start it in the
// user's own. sudo keeps the caller's folder, where relative names in ARGS were meant.
Decision changeFolder(Launch& l)
{
    if (l.route == Route::Pkexec && (!l.account || l.system.changeDirectory(l.account->home) != 0))
        l.system.changeDirectory("/");
    return goOn;
}

// Step: the grant's line in the audit trail.
Decision writeAuditLine(Launch& l)
{
    l.audit.grant("granted " + portsText(l.base) + l.overlapNote + " to " + l.audit.who + " for " +
                  l.programPath + ".");
    return goOn;
}

// Step: nothing of the caller's process left for the program but descriptors 0 to 2 (and the
// card's lock, the launcher's own), its signals and umask as a new process has them.
Decision cleanUp(Launch& l)
{
    if (l.system.closeDescriptorsAbove2({l.programFile->handle, l.lockHandle}) != 0 ||
        l.system.resetSignals() != 0)
        return deny(Why::CleanUp, {errorText(errno)});
    l.system.setUmask(ProgramUmask);
    return goOn;
}

// Step: the program replaces the launcher.
Decision startProgram(Launch& l)
{
    if (l.system.execute(l.programFile->handle, l.programArgs, l.programEnv) == 0)
        return {{}, 0};
    return deny(Why::NotStartedWhy, {l.programPath, errorText(errno)});
}

using Step = Decision (*)(Launch&);
// Everything that can be refused without privilege is refused before the grant.
constexpr Step steps[] = {readArguments,     turnOffCoreDumps, identifyCaller, readConfiguration,
                          listConfiguration, chooseBase,       chooseProgram,  checkLibrary,
                          buildEnvironment,  grantPorts,       dropRights,     verifyRights,
                          changeFolder,      writeAuditLine,   cleanUp,        startProgram};

} // namespace

std::string plain(const std::string& text)
{
    return tavix32::plainText(text);
}

std::string cut(const std::string& text)
{
    if (text.size() <= CallerTextLimit)
        return text;
    return text.substr(0, CallerTextLimit) + "...[cut, " + std::to_string(text.size()) +
           " bytes in all]";
}

std::optional<unsigned> parseBase(const std::string& text)
{
    std::string digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        digits.erase(0, 2);
    if (digits.empty() || digits.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (const char c : digits) {
        const char* const hexDigits = "0123456789abcdef";
        const char* at = std::strchr(hexDigits, c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
        if (!at || !*at)
            return std::nullopt;
        value = value * 16 + static_cast<unsigned>(at - hexDigits);
    }
    return value;
}

std::optional<std::uint32_t> parseId(const std::string& text)
{
    if (text.empty() || text.size() > 10)
        return std::nullopt;
    std::uint64_t value = 0; // ten digits fit, whatever the width of long
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value >= 0xFFFFFFFFu)
        return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

ParsedConfiguration parseConfiguration(std::string_view text)
{
    auto refuse = [](Why why, std::vector<std::string> values) {
        return ParsedConfiguration{std::nullopt, fill(refusal(why, std::move(values)))};
    };
    if (text.size() > ConfigLimit)
        return refuse(Why::ConfigTooLong, {std::to_string(ConfigLimit)});
    PortsConfiguration config;
    std::istringstream lines{std::string(text)};
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos)
            line.erase(hash);
        std::istringstream words(line);
        std::string key, value, word;
        if (!(words >> key))
            continue;
        const std::string lineNumber = std::to_string(number);
        if (!(words >> value))
            return refuse(Why::ConfigLineShape, {lineNumber});
        if (key == "base") {
            const auto base = parseBase(value);
            if (!base || !kxenc8::isSettableBase(*base))
                return refuse(Why::ConfigNotABase, {lineNumber, cut(value)});
            ListedBase listed{*base, {}};
            const std::vector<FixedDevice> reached = overlaps(*base);
            while (words >> word) {
                const bool applies =
                    std::any_of(reached.begin(), reached.end(), [&](const FixedDevice& d) {
                        return d.keyword && word == d.keyword;
                    });
                if (!applies)
                    return refuse(Why::ConfigWordApplies, {lineNumber, cut(word), hex(*base)});
                listed.words.insert(word);
            }
            config.bases.push_back(listed);
        } else if (key == "program") {
            if (words >> word)
                return refuse(Why::ConfigLineShape, {lineNumber});
            if (value[0] != '/')
                return refuse(Why::ConfigNotAbsolute, {lineNumber, cut(value)});
            // A path the kernel would read only up to a NUL, or one a log line cannot show as
            // written, is no path an administrator meant.
            const auto control = [](char c) {
                return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
            };
            if (std::any_of(value.begin(), value.end(), control))
                return refuse(Why::ConfigControl, {lineNumber, cut(value)});
            config.programs.push_back(value);
        } else {
            return refuse(Why::ConfigUnknownSetting, {lineNumber, cut(key)});
        }
    }
    if (config.bases.empty())
        return refuse(Why::ConfigNoBase, {});
    return {std::move(config), {}};
}

int run(const std::vector<std::string>& args, const std::vector<std::string>& environment,
        const Setup& setup, System& system, std::ostream& out, std::ostream& err)
{
    Audit audit(system, err);
    audit.who = "uid " + std::to_string(system.realUid());
    Launch launch(args, environment, setup, system, out, audit);
    for (const Step step : steps) {
        const Decision decision = step(launch);
        if (decision.refused)
            return audit.refuse(*decision.refused);
        if (decision.finished)
            return *decision.finished;
    }
    return Refused; // not reached: the last step always finishes
}

} // namespace kxports
