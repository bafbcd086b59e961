#include "LinuxSystem.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <pwd.h>
#include <sys/io.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>

namespace kxports {

uid_t LinuxSystem::realUid() { return getuid(); }
gid_t LinuxSystem::realGid() { return getgid(); }

std::vector<gid_t> LinuxSystem::currentGroups()
{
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
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return Account{found->pw_name, found->pw_dir, found->pw_shell, found->pw_gid};
}

std::vector<gid_t> LinuxSystem::accountGroups(const std::string& name, gid_t gid)
{
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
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
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

bool LinuxSystem::fileExists(const std::string& path)
{
    struct stat info{};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool LinuxSystem::privateDirectoryOf(const std::string& path, uid_t uid)
{
    struct stat info{};
    return !path.empty() && path[0] == '/' && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)
           && info.st_uid == uid && (info.st_mode & 0077) == 0;
}

std::vector<std::string> LinuxSystem::parentEnvironment(uid_t invoker)
{
    // sudo's own environment is the user's as it started sudo; under pkexec the parent is the
    // user's process itself. Only a parent of root or of the user counts, so a stranger's
    // process that became the parent cannot speak for the session.
    const pid_t parent = getppid();
    const std::string dir = "/proc/" + std::to_string(parent);
    struct stat info{};
    if (parent <= 1 || stat(dir.c_str(), &info) != 0)
        return {};
    if (info.st_uid != 0 && info.st_uid != invoker)
        return {};
    std::ifstream file(dir + "/environ", std::ios::binary);
    std::vector<std::string> environment;
    for (std::string entry; std::getline(file, entry, '\0');)
        environment.push_back(entry);
    return environment;
}

int LinuxSystem::ioperm(unsigned long from, unsigned long num, int turnOn)
{
    return ::ioperm(from, num, turnOn);
}

int LinuxSystem::setgroups(const std::vector<gid_t>& groups)
{
    return ::setgroups(groups.size(), groups.data());
}

int LinuxSystem::setresgid(gid_t gid) { return ::setresgid(gid, gid, gid); }
int LinuxSystem::setresuid(uid_t uid) { return ::setresuid(uid, uid, uid); }

int LinuxSystem::lastCapability()
{
    std::ifstream file("/proc/sys/kernel/cap_last_cap");
    int last = -1;
    if (file >> last && last >= 0 && last < 64)
        return last;
    return 63; // unknown: drop every number the sets can hold
}

int LinuxSystem::dropBounding(int capability)
{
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
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    return static_cast<int>(syscall(SYS_capset, &header, data));
}

int LinuxSystem::setNoNewPrivs() { return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0); }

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
            for (auto& id : held.uid) fields >> id;
            ++seen;
        } else if (key == "Gid:") {
            for (auto& id : held.gid) fields >> id;
            ++seen;
        } else if (key == "Groups:") {
            held.groups.assign(std::istream_iterator<gid_t>(fields), std::istream_iterator<gid_t>());
            ++seen;
        } else if (key == "CapInh:") caps(held.inheritable);
        else if (key == "CapPrm:") caps(held.permitted);
        else if (key == "CapEff:") caps(held.effective);
        else if (key == "CapBnd:") caps(held.bounding);
        else if (key == "CapAmb:") caps(held.ambient);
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

int LinuxSystem::setuid(uid_t uid) { return ::setuid(uid); }

int LinuxSystem::changeDirectory(const std::string& path) { return chdir(path.c_str()); }

int LinuxSystem::execve(const std::string& path, const std::vector<std::string>& argv,
                        const std::vector<std::string>& environment)
{
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    ::execve(path.c_str(), args.data(), env.data());
    return -1;
}

} // namespace kxports
