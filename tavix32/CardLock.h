#pragma once

// The lock of a real card, shared by every program on the hardware port library across users:
// one file per card base in a folder of root's, made by root (kx-enc8-ports before it gives up
// root, the package's tmpfiles.d at boot, or the library itself in a program run as root) and
// opened read-only by the programs, which take it with flock (which works on a read-only
// descriptor). No user can plant or replace the file: the folder and the file must belong to
// root and be writable by nobody else, or they are not used.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#ifndef KX_ENC8_LOCK_DIR
#define KX_ENC8_LOCK_DIR "/run/kx-enc8"
#endif

namespace tavix32 {

inline constexpr const char* CardLockDir = KX_ENC8_LOCK_DIR;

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

// Opens the lock of the card at `base` read-only (close-on-exec). With `create` (root only),
// the folder (0755) and the file (0444) are made when missing. Returns the descriptor, or -1
// with errno set and `why` naming the fault.
inline int openCardLock(unsigned base, bool create, const char*& why)
{
    if (create && mkdir(CardLockDir, 0755) == 0)
        chmod(CardLockDir, 0755); // whatever the umask
    const int dir = open(CardLockDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) {
        why = "its folder cannot be opened";
        return -1;
    }
    struct stat info{};
    if (fstat(dir, &info) != 0 || !rootsAlone(info)) {
        close(dir);
        why = "its folder is not root's alone";
        errno = EPERM;
        return -1;
    }
    char name[32];
    cardLockName(base, name);
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = create ? openat(dir, name, flags | O_CREAT | O_EXCL, 0444) : -1;
    if (fd >= 0)
        fchmod(fd, 0444);
    else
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
    return fd;
}

} // namespace tavix32
