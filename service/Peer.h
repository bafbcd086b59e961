#pragma once

// Who is at the other end of a client's connection, from the kernel alone (SO_PEERCRED and
// SO_PEERGROUPS, as they were when the peer connected), and whether that peer may change the
// card: root, the service's own user, or a member of the control group.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace kxenc8d {

struct PeerIdentity
{
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups; // supplementary groups
};

// Empty when the kernel could not say (then the peer may only read).
std::optional<PeerIdentity> peerIdentity(int fd);

// The control group's id, or empty when no such group exists (then only root and the service's
// own user may change the card).
std::optional<gid_t> groupId(const std::string& name);

bool mayControl(const PeerIdentity& peer, uid_t serviceUid, std::optional<gid_t> controlGroup);

} // namespace kxenc8d
