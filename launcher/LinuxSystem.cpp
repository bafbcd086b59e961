#include "LinuxSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/io.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string_view>

#include "CardLock.h"

namespace kxports {

uid_t LinuxSystem::realUid()
{
    return getuid();
}
gid_t LinuxSystem::realGid()
{
    return getgid();
}

std::vector<gid_t> LinuxSystem::currentGroups()
{
    // A size of 0 asks only for the count. If the second call returns a different number or fails,
    // the list comes back empty rather than half filled.
    const int n = getgroups(0, nullptr);
    std::vector<gid_t> groups(n > 0 ? static_cast<std::size_t>(n) : 0);
    if (n > 0 && getgroups(n, groups.data()) != n)
        groups.clear();
    return groups;
}

std::optional<Account> LinuxSystem::account(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    // The strings that entry points to live in this buffer, so they are copied into the Account
    // before it goes. A lookup error and an unknown uid both give nullopt.
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return Account{found->pw_name, found->pw_dir, found->pw_shell, found->pw_gid};
}

std::vector<gid_t> LinuxSystem::accountGroups(const std::string& name, gid_t gid)
{
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    // When 64 slots are too few, getgrouplist() fails and sets n to the number needed: with 70
    // groups the second try has 70 slots. If that fails too, only the primary group is returned.
    if (getgrouplist(name.c_str(), gid, groups.data(), &n) < 0) {
        groups.resize(static_cast<std::size_t>(n));
        if (getgrouplist(name.c_str(), gid, groups.data(), &n) < 0)
            return {gid};
    }
    groups.resize(static_cast<std::size_t>(n));
    return groups;
}

std::string LinuxSystem::executablePath()
{
    char path[4096];
    // readlink() adds no terminating zero, so the string is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

bool LinuxSystem::privateDirectoryOf(const std::string& path, uid_t uid)
{
    struct stat info
    {
    };
    return !path.empty() && path[0] == '/' && lstat(path.c_str(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == uid && (info.st_mode & 0077) == 0;
}

namespace {

// Reads a whole file below an open folder; empty when it cannot be read.
std::string readAt(int dir, const char* name)
{
    std::string text;
    const int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    // Reads until the end instead of asking for the size, since files in /proc report a size of 0.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Whether a process's program, as /proc/<pid>/exe names it, is sudo.
bool isSudo(const char* exe, ssize_t length)
{
    return length >= 5 &&
           std::string_view(exe, static_cast<std::size_t>(length)).ends_with("/sudo");
}

} // namespace

std::optional<ParentProcess> LinuxSystem::parentProcess()
{
    // The folder of /proc/<pid> stays bound to the process it was opened for: a pid used again
    // by another process after ours is gone is not seen through it. Still being our parent after
    // the open proves the folder is our parent's.
    m_parent = getppid();
    if (m_parent <= 1)
        return std::nullopt;
    m_parentDir =
        open(("/proc/" + std::to_string(m_parent)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_parentDir < 0 || getppid() != m_parent)
        return std::nullopt;
    ParentProcess result;
    std::istringstream status(readAt(m_parentDir, "status"));
    bool haveUid = false;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream ids(line.substr(4));
            haveUid = static_cast<bool>(ids >> result.uid);
        }
    }
    char exe[PATH_MAX];
    result.isSudo = isSudo(exe, readlinkat(m_parentDir, "exe", exe, sizeof exe - 1));
    if (!haveUid)
        return std::nullopt;
    return result;
}

std::vector<std::string> LinuxSystem::parentEnvironment()
{
    std::vector<std::string> environment;
    if (m_parentDir < 0)
        return environment;
    std::istringstream text(readAt(m_parentDir, "environ"));
    for (std::string entry; std::getline(text, entry, '\0');)
        environment.push_back(entry);
    // Read while the parent was still ours: one gone in between reads as nothing, not as a
    // stranger.
    if (getppid() != m_parent)
        environment.clear();
    close(m_parentDir);
    m_parentDir = -1;
    return environment;
}

std::optional<uid_t> LinuxSystem::sudoInvoker()
{
    // Each sudo above waits for the process it started, so it and its pid stay ours while we
    // look; the walk ends at the first process that is not one of them.
    pid_t pid = getppid();
    for (int depth = 0; depth < 16 && pid > 0; ++depth) {
        const int dir =
            open(("/proc/" + std::to_string(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dir < 0)
            return std::nullopt;
        std::istringstream status(readAt(dir, "status"));
        char exe[PATH_MAX];
        const ssize_t n = readlinkat(dir, "exe", exe, sizeof exe - 1);
        close(dir);
        std::optional<uid_t> real, effective;
        pid_t parentPid = 0;
        for (std::string line; std::getline(status, line);) {
            std::istringstream fields(line.substr(line.find(':') + 1));
            if (line.rfind("Uid:", 0) == 0) {
                uid_t r = 0, e = 0;
                if (fields >> r >> e) {
                    real = r;
                    effective = e;
                }
            } else if (line.rfind("PPid:", 0) == 0) {
                fields >> parentPid;
            }
        }
        if (!real)
            return std::nullopt;
        if (*effective != 0 || !isSudo(exe, n))
            return real;
        pid = parentPid;
    }
    return std::nullopt;
}

std::string LinuxSystem::canonicalPath(const std::string& path)
{
    // With a null buffer realpath() allocates the result, which must be freed here once it is
    // copied.
    char* resolved = realpath(path.c_str(), nullptr);
    if (!resolved)
        return {};
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string LinuxSystem::callersCanonicalPath(const std::string& path, uid_t uid, gid_t gid,
                                              const std::vector<gid_t>& groups)
{
    // Not root (a file capability, which carries no right to read or search folders): the
    // launcher already resolves as its caller.
    if (geteuid() != 0)
        return canonicalPath(path);
    // As root: in a child that has become the caller, so that this process changes no id and a
    // failure to change them cannot leave it half given up. The answer: errno, then the path.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return {};
    const pid_t child = fork();
    if (child < 0) {
        const int error = errno;
        close(fds[0]);
        close(fds[1]);
        errno = error;
        return {};
    }
    if (child == 0) {
        close(fds[0]);
        int error = 0;
        std::string resolved;
        if (::setgroups(groups.size(), groups.data()) != 0 || ::setresgid(gid, gid, gid) != 0 ||
            ::setresuid(uid, uid, uid) != 0) {
            error = errno ? errno : EPERM;
        } else if (char* found = realpath(path.c_str(), nullptr)) {
            resolved = found;
            std::free(found);
        } else {
            error = errno;
        }
        std::string answer(reinterpret_cast<const char*>(&error), sizeof error);
        answer += resolved;
        for (std::size_t sent = 0; sent < answer.size();) {
            const ssize_t n = write(fds[1], answer.data() + sent, answer.size() - sent);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int error = EIO;
    if (answer.size() >= sizeof error && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        std::memcpy(&error, answer.data(), sizeof error);
    else
        answer.clear();
    if (error != 0 || answer.size() <= sizeof error) {
        errno = error ? error : ENOENT;
        return {};
    }
    return answer.substr(sizeof error);
}

std::optional<OpenedFile> LinuxSystem::openFile(const std::string& canonical, std::size_t headBytes)
{
    if (canonical.empty() || canonical[0] != '/') {
        errno = EINVAL;
        return std::nullopt;
    }
    OpenedFile file;
    int dir = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    std::string walked;
    std::size_t from = 1;
    while (dir >= 0) {
        struct stat info
        {
        };
        if (fstat(dir, &info) != 0)
            break;
        file.chain.emplace_back(walked.empty() ? "/" : walked,
                                FileStatus{info.st_uid, info.st_mode});
        const std::size_t slash = canonical.find('/', from);
        const std::string name =
            canonical.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
        const bool last = slash == std::string::npos;
        walked += "/" + name;
        // No link is followed: the path is canonical, so a link found now was put there since.
        const int next =
            last ? openat(dir, name.c_str(),
                          O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                 : openat(dir, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(dir);
        dir = -1;
        if (next < 0)
            return std::nullopt;
        if (!last) {
            dir = next;
            from = slash + 1;
            continue;
        }
        if (fstat(next, &info) != 0) {
            close(next);
            return std::nullopt;
        }
        file.chain.emplace_back(walked, FileStatus{info.st_uid, info.st_mode});
        if (S_ISREG(info.st_mode)) {
            file.head.resize(headBytes);
            std::size_t got = 0;
            while (got < headBytes) {
                const ssize_t n =
                    pread(next, file.head.data() + got, headBytes - got, static_cast<off_t>(got));
                if (n <= 0)
                    break;
                got += static_cast<std::size_t>(n);
            }
            file.head.resize(got);
        }
        file.handle = next;
        return file;
    }
    if (dir >= 0)
        close(dir);
    return std::nullopt;
}

void LinuxSystem::closeFile(int handle)
{
    if (handle >= 0)
        close(handle);
}

void LinuxSystem::log(const std::string& line)
{
    // Written to the log socket directly rather than through syslog(3), which drops a line it
    // cannot deliver without a word: the launcher must be able to say so.
    char stamp[32];
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
    const std::string message = "<" + std::to_string(LOG_AUTHPRIV | LOG_NOTICE) + ">" + stamp +
                                " kx-enc8-ports[" + std::to_string(getpid()) + "]: " + line;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (m_logSocket.size() >= sizeof address.sun_path) {
        m_lastLogError = ENAMETOOLONG;
        return;
    }
    std::memcpy(address.sun_path, m_logSocket.c_str(), m_logSocket.size() + 1);
    m_lastLogError = 0;
    for (const int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            m_lastLogError = errno;
            continue;
        }
        // A stream socket takes the line with its terminating NUL, as syslog(3) sends it.
        const std::size_t length = message.size() + (type == SOCK_STREAM ? 1 : 0);
        const bool sent =
            connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            send(fd, message.c_str(), length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
        m_lastLogError = sent ? 0 : errno;
        close(fd);
        if (sent || (m_lastLogError != EPROTOTYPE && m_lastLogError != ENOTSOCK))
            return;
    }
}

int LinuxSystem::openCardLock(unsigned base, std::string& why)
{
    const char* fault = "";
    const int fd = tavix32::openCardLock(base, true, fault);
    if (fd < 0) {
        why = tavix32::CardLockDir + std::string(": ") + fault;
        return -1;
    }
    // For the program: the descriptor survives the start, and nothing but it is open to the
    // lock's file in the program.
    if (fcntl(fd, F_SETFD, 0) != 0) {
        const int error = errno;
        close(fd);
        why = "its descriptor cannot be kept for the program";
        errno = error;
        return -1;
    }
    return fd;
}

int LinuxSystem::disableCoreDumps()
{
    const rlimit none{0, 0};
    if (prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0)
        return -1;
    // The limit survives execve, so the started program cannot write a core file either. With the
    // hard limit at 0 as well, an unprivileged process cannot raise it again.
    return setrlimit(RLIMIT_CORE, &none);
}

int LinuxSystem::iopl(int level)
{
    return ::iopl(level);
}

int LinuxSystem::ioperm(unsigned long from, unsigned long num, int turnOn)
{
    return ::ioperm(from, num, turnOn);
}

int LinuxSystem::setgroups(const std::vector<gid_t>& groups)
{
    // Needs CAP_SETGID, so it has to come before setresuid() leaves root and the capabilities go.
    // The same holds for setresgid().
    return ::setgroups(groups.size(), groups.data());
}

int LinuxSystem::setresgid(gid_t gid)
{
    return ::setresgid(gid, gid, gid);
}
int LinuxSystem::setresuid(uid_t uid)
{
    return ::setresuid(uid, uid, uid);
}

int LinuxSystem::lastCapability()
{
    std::ifstream file("/proc/sys/kernel/cap_last_cap");
    int last = -1;
    // Values outside 0 to 63 are refused because each capability set is 64 bits wide. With the
    // fallback 63, dropBounding() meets numbers the kernel does not know and counts them as done.
    if (file >> last && last >= 0 && last < 64)
        return last;
    return 63; // unknown: drop every number the sets can hold
}

int LinuxSystem::dropBounding(int capability)
{
    // Dropping needs CAP_SETPCAP, so this must run before clearCapabilities(). Without it the
    // kernel answers EPERM, which is reported as a failure.
    if (prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) == 0)
        return 0;
    // Numbers past the kernel's last capability do not exist, so there is nothing to drop.
    return errno == EINVAL ? 0 : -1;
}

int LinuxSystem::clearAmbient()
{
    return prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
}

int LinuxSystem::clearCapabilities()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    // Version 3 splits each 64-bit set over two 32-bit elements, and both are zero here. The pid 0
    // in the header means the calling thread.
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return static_cast<int>(syscall(SYS_capset, &header, data));
}

int LinuxSystem::setNoNewPrivs()
{
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

std::optional<Holdings> LinuxSystem::holdings()
{
    std::ifstream status("/proc/self/status");
    if (!status)
        return std::nullopt;
    Holdings held;
    int seen = 0;
    for (std::string line; std::getline(status, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        auto caps = [&](std::uint64_t& into) {
            std::string hex;
            fields >> hex;
            into = std::stoull(hex, nullptr, 16);
            ++seen;
        };
        if (key == "Uid:") {
            for (auto& id : held.uid)
                fields >> id;
            ++seen;
        } else if (key == "Gid:") {
            for (auto& id : held.gid)
                fields >> id;
            ++seen;
        } else if (key == "Groups:") {
            held.groups.assign(std::istream_iterator<gid_t>(fields),
                               std::istream_iterator<gid_t>());
            ++seen;
        } else if (key == "CapInh:")
            caps(held.inheritable);
        else if (key == "CapPrm:")
            caps(held.permitted);
        else if (key == "CapEff:")
            caps(held.effective);
        else if (key == "CapBnd:")
            caps(held.bounding);
        else if (key == "CapAmb:")
            caps(held.ambient);
        else if (key == "NoNewPrivs:") {
            int flag = 0;
            fields >> flag;
            held.noNewPrivs = flag == 1;
            ++seen;
        }
    }
    // A line missing means a kernel that does not say: no proof, so no start.
    return seen == 9 ? std::optional<Holdings>(held) : std::nullopt;
}

int LinuxSystem::setuid(uid_t uid)
{
    return ::setuid(uid);
}

int LinuxSystem::changeDirectory(const std::string& path)
{
    return chdir(path.c_str());
}

int LinuxSystem::closeDescriptorsAbove2(const std::vector<int>& keep)
{
    auto closeRange = [](unsigned first, unsigned last) {
        if (first > last)
            return 0;
        if (syscall(SYS_close_range, first, last, 0) == 0)
            return 0;
        if (errno != ENOSYS)
            return -1;
        // Kernels before close_range: every number the process may have open.
        rlimit limit{};
        const rlim_t end = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_max != RLIM_INFINITY
                               ? std::min<rlim_t>(limit.rlim_max, 1u << 20)
                               : 1u << 20;
        for (rlim_t fd = first; fd <= last && fd < end; ++fd)
            close(static_cast<int>(fd));
        return 0;
    };
    std::vector<unsigned> kept;
    for (const int fd : keep)
        if (fd > 2)
            kept.push_back(static_cast<unsigned>(fd));
    std::sort(kept.begin(), kept.end());
    unsigned from = 3;
    for (const unsigned fd : kept) {
        if (fd >= from && closeRange(from, fd - 1) != 0)
            return -1;
        from = std::max(from, fd + 1);
    }
    return closeRange(from, ~0u);
}

int LinuxSystem::resetSignals()
{
    // Straight to the kernel: the C library refuses the real-time signals it keeps for itself,
    // which a caller may still have set to "ignored" and which execve would hand on.
    struct KernelSigaction
    {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        std::uint64_t mask;
    } standard{SIG_DFL, 0, nullptr, 0};
    for (int sig = 1; sig <= 64; ++sig) {
        // The kernel refuses to change these two, which would otherwise end the loop with an
        // error.
        if (sig == SIGKILL || sig == SIGSTOP)
            continue;
        if (syscall(SYS_rt_sigaction, sig, &standard, nullptr, sizeof standard.mask) != 0)
            return -1;
    }
    const std::uint64_t none = 0;
    // The mask is opened last, so a signal that was blocked and pending meets the default action,
    // not the caller's setting.
    return static_cast<int>(syscall(SYS_rt_sigprocmask, SIG_SETMASK, &none, nullptr, sizeof none));
}

void LinuxSystem::setUmask(mode_t mask)
{
    umask(mask);
}

int LinuxSystem::execute(int handle, const std::vector<std::string>& argv,
                         const std::vector<std::string>& environment)
{
    std::vector<char*> args, env;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    fexecve(handle, args.data(), env.data());
    return -1;
}

int launcherMain(int argc, char** argv, const Setup& setup)
{
    // A descriptor 0 to 2 the caller closed would be taken by the next file the launcher opens
    // and so be handed to the program: hold them with /dev/null first.
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
            const int null = open("/dev/null", O_RDWR);
            if (null != fd)
                return 1;
        }
    }
    // A caller's standard error that nobody reads must not end the launcher before its audit
    // line, nor after the grant: EPIPE instead of SIGPIPE. The program gets the default back
    // with every other signal.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> environment;
    for (char** e = environ; e && *e; ++e)
        environment.emplace_back(*e);
    LinuxSystem system(setup.logSocket);
    return run(args, environment, setup, system, std::cout, std::cerr);
}

} // namespace kxports
