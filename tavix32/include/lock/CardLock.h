#pragma once

// The lock of a real card, shared by every program on the hardware port library across users:
// one file per card base in a folder of root's, made by root (kx-enc8-ports before it gives up
// root, the package's tmpfiles.d at boot, or the library itself in a program run as root) and
// opened read-only by the programs, which take it with flock (which works on a read-only
// descriptor). No user can plant or replace the file: the folder and the file must belong to
// root and be writable by nobody else, or they are not used.
//
// Whoever can open the file can hold it and keep the card from everyone, so it is 0440, root's
// and the lock group's (KX_ENC8_LOCK_GROUP, named when the build is configured; a number is a
// group id): root's programs and members of the group open it themselves, and kx-enc8-ports,
// root under sudo or pkexec, opens it before it gives up root and hands the descriptor to the
// program it starts (named in KX_ENC8_PORTS_LOCK).

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#ifndef KX_ENC8_LOCK_DIR
#define KX_ENC8_LOCK_DIR "/run/kx-enc8"
#endif

#ifndef KX_ENC8_LOCK_GROUP
#define KX_ENC8_LOCK_GROUP "kx-enc8"
#endif

namespace tavix32 {

inline constexpr const char* CardLockDir = KX_ENC8_LOCK_DIR;
inline constexpr const char* CardLockGroup = KX_ENC8_LOCK_GROUP;
inline constexpr mode_t CardLockMode = 0440;
// Set by kx-enc8-ports for the program it starts: the descriptor of the card's lock it opened.
inline constexpr const char* HandedLockVariable = "KX_ENC8_PORTS_LOCK";

// The lock group's id, or -1 when the system has no such group (the file is then root's group
// and only root and the launcher's programs can use it). A number is a group id.
inline gid_t cardLockGroupId(const char* name = CardLockGroup)
{
    char* end = nullptr;
    const unsigned long number = std::strtoul(name, &end, 10);
    if (*name && end && *end == '\0')
        return static_cast<gid_t>(number);
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(16384);
    if (getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return static_cast<gid_t>(-1);
    return found->gr_gid;
}

// "card-300.lock": the lock of the card at that base.
inline void cardLockName(unsigned base, char (&name)[32])
{
    std::snprintf(name, sizeof name, "card-%X.lock", base);
}

// Whether a folder or file may be trusted as root's: owned by root, writable by nobody else.
inline bool rootsAlone(const struct stat& info)
{
    return info.st_uid == 0 && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the lock of the card at `base` in `folder` read-only (close-on-exec). With `create`
// (root only), the folder (0755) and the file are made when missing, and the file given its
// owner, group and mode (0440 root:`group`) whatever it had. Returns the descriptor, or -1 with
// errno set and `why` naming the fault.
inline int openCardLock(unsigned base, bool create, const char*& why,
                        const char* folder = CardLockDir, const char* groupName = CardLockGroup)
{
    if (create && mkdir(folder, 0755) == 0)
        chmod(folder, 0755); // whatever the umask
    const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        why = "its folder cannot be opened";
        return -1;
    }
    struct stat info
    {
    };
    if (fstat(dir, &info) != 0 || !rootsAlone(info)) {
        close(dir);
        why = "its folder is not root's alone";
        errno = EPERM;
        return -1;
    }
    char name[32];
    cardLockName(base, name);
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = create ? openat(dir, name, flags | O_CREAT | O_EXCL, CardLockMode) : -1;
    if (fd < 0)
        fd = openat(dir, name, flags);
    const int error = errno;
    close(dir);
    if (fd < 0) {
        why = "it cannot be opened";
        errno = error;
        return -1;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !rootsAlone(info)) {
        close(fd);
        why = "it is not a file of root's alone";
        errno = EPERM;
        return -1;
    }
    // Root (a new file, or one an older package made readable by all) sets what it must be.
    if (create) {
        const gid_t group = cardLockGroupId(groupName);
        if (fchown(fd, 0, group == static_cast<gid_t>(-1) ? 0 : group) != 0 ||
            fchmod(fd, CardLockMode) != 0) {
            const int error = errno;
            close(fd);
            why = "its owner and mode cannot be set";
            errno = error;
            return -1;
        }
    }
    return fd;
}

} // namespace tavix32
