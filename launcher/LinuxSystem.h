#pragma once

// The launcher's system calls on Linux.

#include "Launcher.h"

namespace kxports {

class LinuxSystem : public System
{
public:
    uid_t realUid() override;
    gid_t realGid() override;
    std::vector<gid_t> currentGroups() override;
    std::optional<Account> account(uid_t uid) override;
    std::vector<gid_t> accountGroups(const std::string& name, gid_t gid) override;
    std::string executablePath() override;
    bool fileExists(const std::string& path) override;
    bool privateDirectoryOf(const std::string& path, uid_t uid) override;
    std::vector<std::string> parentEnvironment(uid_t invoker) override;
    int ioperm(unsigned long from, unsigned long num, int turnOn) override;
    int setgroups(const std::vector<gid_t>& groups) override;
    int setresgid(gid_t gid) override;
    int setresuid(uid_t uid) override;
    int lastCapability() override;
    int dropBounding(int capability) override;
    int clearAmbient() override;
    int clearCapabilities() override;
    int setNoNewPrivs() override;
    std::optional<Holdings> holdings() override;
    int setuid(uid_t uid) override;
    int changeDirectory(const std::string& path) override;
    int execve(const std::string& path, const std::vector<std::string>& argv,
               const std::vector<std::string>& environment) override;
};

} // namespace kxports
