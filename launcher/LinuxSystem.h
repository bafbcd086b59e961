/*
 * Implements the launcher's System interface with direct Linux calls, so the rules that use it
 * stay apart from the kernel. Most methods wrap one call and report failure as -1, an empty value
 * or nullopt, usually with errno still set. Two pieces of state link calls: the parent's /proc
 * folder, opened by parentProcess() and consumed by parentEnvironment(), and the outcome of the
 * last log().
 */
#pragma once

// The launcher's system calls on Linux.

#include "Launcher.h"

namespace kxports {

class LinuxSystem : public System
{
public:
    explicit LinuxSystem(std::string logSocket = "/dev/log") : m_logSocket(std::move(logSocket)) {}

    uid_t realUid() override;
    gid_t realGid() override;
    std::vector<gid_t> currentGroups() override;
    std::optional<Account> account(uid_t uid) override;
    std::vector<gid_t> accountGroups(const std::string& name, gid_t gid) override;
    std::string executablePath() override;
    bool privateDirectoryOf(const std::string& path, uid_t uid) override;
    std::optional<ParentProcess> parentProcess() override;
    // Needs parentProcess() first. It closes the folder that call left open, so a second call
    // returns an empty list.
    std::vector<std::string> parentEnvironment() override;
    std::optional<uid_t> sudoInvoker() override;
    std::string canonicalPath(const std::string& path) override;
    std::string callersCanonicalPath(const std::string& path, uid_t uid, gid_t gid,
                                     const std::vector<gid_t>& groups) override;
    // On success the caller owns the handle and gives it back through closeFile(). The head may be
    // shorter than headBytes.
    std::optional<OpenedFile> openFile(const std::string& canonical,
                                       std::size_t headBytes) override;
    void closeFile(int handle) override;
    void log(const std::string& line) override;
    int logError() override { return m_lastLogError; }
    std::string logPlace() override { return m_logSocket; }
    // The returned descriptor stays open across execute(); on -1, why holds the reason.
    int openCardLock(unsigned base, std::string& why) override;
    int disableCoreDumps() override;
    int iopl(int level) override;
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
    // Keeping {5, 9} closes 3-4, 6-8 and everything from 10 up.
    int closeDescriptorsAbove2(const std::vector<int>& keep) override;
    int resetSignals() override;
    void setUmask(mode_t mask) override;
    // Returns only on failure, as success replaces the process.
    int execute(int handle, const std::vector<std::string>& argv,
                const std::vector<std::string>& environment) override;

private:
    std::string m_logSocket;
    int m_lastLogError = 0;
    int m_parentDir = -1; // /proc/<parent> as parentProcess() found it
    pid_t m_parent = 0;
};

} // namespace kxports
