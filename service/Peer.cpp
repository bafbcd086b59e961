/*
 * Asks the kernel for a peer's user and groups, looks up a group's id by name, and decides from
 * the two whether the peer has control. mayControl makes no system call, so its caller gathers
 * both answers first.
 */
#include "Peer.h"

#include <grp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kxenc8d {

std::optional<PeerIdentity> peerIdentity(int fd)
{
    ucred cred{};
    socklen_t length = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred)
        return std::nullopt;
    PeerIdentity peer;
    peer.uid = cred.uid;
    peer.gid = cred.gid;
    // The kernel says how many groups there are when the buffer is short; it never gives more
    // than NGROUPS_MAX (65536), which bounds the second try.
    std::vector<gid_t> groups(64);
    // On ERANGE the kernel has put the needed size in `bytes`, so the second try uses exactly
    // that.
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t bytes = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &bytes) == 0) {
            groups.resize(bytes / sizeof(gid_t));
            peer.groups = std::move(groups);
            return peer;
        }
        if (errno != ERANGE || bytes / sizeof(gid_t) > 65536)
            return std::nullopt;
        groups.resize(bytes / sizeof(gid_t));
    }
    return std::nullopt;
}

std::optional<gid_t> groupId(const std::string& name)
{
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(4096);
    // Doubles from 4096 bytes up to 1 MiB while the entry does not fit; if it still does not,
    // `found` stays null.
    while (getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (!found)
        return std::nullopt;
    return found->gr_gid;
}

bool mayControl(const PeerIdentity& peer, uid_t serviceUid, std::optional<gid_t> controlGroup)
{
    if (peer.uid == 0 || peer.uid == serviceUid)
        return true;
    if (!controlGroup)
        return false;
    // The primary group is compared separately because the supplementary list need not contain it.
    return peer.gid == *controlGroup ||
           std::find(peer.groups.begin(), peer.groups.end(), *controlGroup) != peer.groups.end();
}

} // namespace kxenc8d
